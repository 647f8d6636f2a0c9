// The one scroll bar of the list view and the combo box's drop-down list: where its parts are
// and what a tap on each does.
#include <windows.h>

#include "controls/scroll_bar.h"
#include "testing/device_fixture.h"

namespace dev::testing {
namespace {

class ScrollBarTest : public DeviceTest {};

TEST_F(ScrollBarTest, ArrowTapsScrollARowTrackTapsAPage) {
    struct Case {
        const char* what;
        RECT bar;
        int count, perPage, top;
        int arrow, thumbTop, thumbBottom;
        int y;  // a tap at this height in the bar
        ScrollBarPart part;
        int topAfter;
    };
    // A bar 13 wide and 100 high leaves a track of 74 between its end boxes.
    const Case kCases[] = {
        {"up arrow", {0, 0, 13, 100}, 20, 5, 3, 13, 24, 42, 5, ScrollBarPart::RowUp, 2},
        {"down arrow", {0, 0, 13, 100}, 20, 5, 3, 13, 24, 42, 95, ScrollBarPart::RowDown, 4},
        {"on the thumb", {0, 0, 13, 100}, 20, 5, 0, 13, 13, 31, 20, ScrollBarPart::Thumb, 0},
        // Below the thumb though above the track's middle: a page down.
        {"below the thumb", {0, 0, 13, 100}, 20, 5, 0, 13, 13, 31, 40, ScrollBarPart::PageDown, 5},
        {"above the thumb", {0, 0, 13, 100}, 20, 5, 15, 13, 69, 87, 60, ScrollBarPart::PageUp, 10},
        {"the shortest thumb", {0, 0, 13, 100}, 1000, 5, 0, 13, 13, 19, 30, ScrollBarPart::PageDown, 5},
        {"a bar shorter than two arrows", {0, 0, 13, 20}, 20, 1, 0, 10, 10, 10, 15, ScrollBarPart::RowDown, 1},
        {"a bar away from the origin", {50, 30, 63, 130}, 20, 5, 3, 13, 54, 72, 35, ScrollBarPart::RowUp, 2},
        {"outside", {0, 0, 13, 100}, 20, 5, 3, 13, 24, 42, 100, ScrollBarPart::Outside, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const ScrollBarLayout l = LayOutScrollBar(c.bar, c.count, c.perPage, c.top);
        EXPECT_EQ(l.arrow, c.arrow);
        EXPECT_EQ(l.thumbTop, c.thumbTop);
        EXPECT_EQ(l.thumbBottom, c.thumbBottom);
        const ScrollBarPart part = ScrollBarPartAt(l, POINT{c.bar.left + 4, c.y});
        EXPECT_EQ(part, c.part);
        EXPECT_EQ(FirstRowAfterTap(part, c.top, c.perPage), c.topAfter);
    }
}

}  // namespace
}  // namespace dev::testing
