// frmMain, the launcher's only window: its event handlers and its one procedure, Align1, which places the
// steel-blue highlight ss around a banner. The handlers run on the UI thread, one at a time, except where
// Align1 lets pending messages run; they reach the system only through the Platform they are given.
#pragma once

#include "platform.h"

#include <cstdint>
#include <string_view>

namespace korvane {

// The product's home page: plain http, lower case, host name only, so it stays one argument unquoted.
inline constexpr std::wstring_view HomePageAddress = L"http://www.korvane.example";

class frmMain {
public:
    explicit frmMain(Platform& platform) : platform_(platform) {}

    void Form_Load();
    void Form_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Form_Paint();
    void Form_Unload(std::int16_t& Cancel);

    void i_Click(std::int16_t Index);
    void i_MouseMove(std::int16_t Index, std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Image4_Click();
    void Label1_MouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y);
    void Label2_Click();

    // Frames banner i(Index) with ss; handles every failure of its own and never reports one.
    void Align1(std::int16_t Index);

private:
    void dragWindow(std::int16_t Button);

    Platform& platform_;
};

} // namespace korvane
