// The cost of a pointer move over the banners, in instructions, for tools/bench to count with callgrind.
//
// The form runs against a lean Platform: the elements' geometry in a plain array, every other service a
// minimal answer. So the count is the form's own work (Align1 with its checked arithmetic) plus the
// platform's least possible answers, not the bookkeeping of the unit tests' recording fake.
//
//   korvane_bench_hover <mode> <count>
//
// modes (each collected by callgrind's --toggle-collect on the function named):
//   framed   i_MouseMove over banner 1, which the highlight already frames: the fast path
//   (frmMain::i_MouseMove) place    i_MouseMove over banners 2 and 1 by turns: every call is a placement
//   (frmMain::i_MouseMove) wiring   a pointer move over framed banner 1 as the backend reports it, hit test
//   included
//            (Wiring::pointerMove)
//   empty    one virtual call of an empty function, the yardstick (bench::callEmpty)
// After the loop it checks that the highlight frames the banner it should, and fails otherwise, so the
// count is never taken of a path that did nothing.
#include "frm_main.h"
#include "layout.h"
#include "platform.h"
#include "wiring.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

struct Sink {
    virtual ~Sink() = default;
    virtual void touch(int value) = 0;
};

struct Counter final : Sink {
    int last = 0;
    void touch(int value) override { last = value; }
};

// Out of line, so that callgrind sees one call per iteration.
__attribute__((noinline)) void callEmpty(Sink& sink, int value) {
    sink.touch(value);
}

using korvane::Element;
using korvane::Property;

class LeanPlatform final : public korvane::Platform {
public:
    LeanPlatform() {
        for (int k = 0; k < korvane::ElementCount; ++k) {
            const auto& stored = korvane::layout::of(static_cast<Element>(k)).twips;
            geometry_[k] = {float(stored.left), float(stored.top), float(stored.width), float(stored.height)};
            visible_[k] = true;
        }
    }
    float get(Element element, Property property) override {
        return geometry_[std::size_t(element)][std::size_t(property)];
    }
    void set(Element element, Property property, float twips) override {
        geometry_[std::size_t(element)][std::size_t(property)] = twips;
    }
    void move(Element element, float left, float top) override {
        geometry_[std::size_t(element)][0] = left;
        geometry_[std::size_t(element)][1] = top;
    }
    void setVisible(Element element, bool visible) override { visible_[std::size_t(element)] = visible; }
    Element bannerItem(std::int16_t index) override {
        if (index < 1 || index > 3) throw korvane::PlatformError(L"Control array element doesn't exist.");
        return static_cast<Element>(static_cast<int>(Element::i1) + index - 1);
    }
    std::int32_t windowHandle() override { return 1; }
    void unloadWindow() override {}
    [[noreturn]] void endApplication() override { std::exit(0); }
    std::wstring executableFolder() override { return L"C:\\korvane"; }
    std::uint32_t startProcess(const std::wstring&, const std::optional<std::wstring>&,
                               korvane::ShowState) override {
        return 1;
    }
    std::wstring environmentVariable(const std::wstring&) override { return {}; }
    void pumpMessages() override {}
    void printEmptyLine() override {}
    std::int32_t ReleaseCapture() override { return 1; }
    std::int32_t SendMessageA(std::int32_t, std::uint32_t, std::int32_t, std::int32_t) override { return 0; }

    // Which banner the highlight frames (its width and place say so), 0 for none.
    int framed() const {
        const auto& ss = geometry_[std::size_t(Element::ss)];
        for (int index = 1; index <= 3; ++index) {
            const auto& banner = geometry_[std::size_t(Element::i1) + std::size_t(index - 1)];
            if (ss[0] == banner[0] - 120 && ss[1] == banner[1] - 120 && ss[2] == banner[2] + 240 &&
                ss[3] == banner[3] + 240 && visible_[std::size_t(Element::ss)])
                return index;
        }
        return 0;
    }

private:
    std::array<std::array<float, 4>, korvane::ElementCount> geometry_{};
    std::array<bool, korvane::ElementCount> visible_{};
};

} // namespace bench

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s framed|place|wiring|empty <count>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    bench::LeanPlatform platform;
    korvane::frmMain form(platform);
    korvane::Wiring wiring(form);
    wiring.load(); // frames banner 1, as at start
    const auto banner1 = korvane::layout::pixelsOf(korvane::Element::i1);
    const int x = banner1.left + banner1.width / 2, y = banner1.top + banner1.height / 2;

    int expected = 1;
    if (mode == "framed") {
        for (long n = 0; n < count; ++n)
            form.i_MouseMove(1, 0, 0, float(n % 100), 30.0f);
    } else if (mode == "place") {
        for (long n = 0; n < count; ++n)
            form.i_MouseMove(n % 2 == 0 ? 2 : 1, 0, 0, 30.0f, 30.0f);
        expected = count % 2 == 0 ? 1 : 2;
    } else if (mode == "wiring") {
        for (long n = 0; n < count; ++n)
            wiring.pointerMove(x + int(n % 7), y, 0, 0);
    } else if (mode == "empty") {
        bench::Counter counter;
        for (long n = 0; n < count; ++n)
            bench::callEmpty(counter, int(n));
        if (count > 0 && counter.last != count - 1) return 1;
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    if (platform.framed() != expected) {
        std::fprintf(stderr, "the highlight frames banner %d, not %d, after %ld calls (%s)\n",
                     platform.framed(), expected, count, mode.c_str());
        return 1;
    }
    return 0;
}
