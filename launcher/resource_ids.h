/* Resource numbers shared by the layout and the resource script (plain macros: windres reads this too). */
#pragma once

#define KORVANE_ICON_GROUP 1
#define KORVANE_ICON_8BIT 30001
#define KORVANE_ICON_32BIT 30002

#define KORVANE_BITMAP_BANNER1 101
#define KORVANE_BITMAP_BANNER2 102
#define KORVANE_BITMAP_BANNER3 103
#define KORVANE_BITMAP_CLOSE 104
