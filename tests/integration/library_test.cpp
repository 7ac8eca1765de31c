// The real DAVORA32.dll under Wine: attach, the small exports, where plug-ins are
// found and loaded, and detach.
#include <gtest/gtest.h>

#include "davora.h"
#include "layout.h"

namespace davora::integration {
namespace {

TEST(Library, SmallExportsAndNoLoadAtAttach) {
    Layout layout;
    layout.addPlugin("vykbmp32.dll");
    layout.addCommonPlugin("vykpng32.dll");
    layout.load();
    EXPECT_EQ(layout.fn<decltype(&AllGetVersion)>("AllGetVersion")(), 289);
    EXPECT_EQ(layout.fn<decltype(&AllOpenDLL)>("AllOpenDLL")("host"), 1);
    EXPECT_EQ(layout.fn<decltype(&AllCloseDLL)>("AllCloseDLL")(nullptr), 1);
    EXPECT_STREQ(layout.fn<decltype(&AllGetFileName)>("AllGetFileName")(), "");
    std::string common = Layout::commonDir();
    EXPECT_EQ(layout.fn<decltype(&AllGetCommonPath)>("AllGetCommonPath")(), common.substr(0, common.size() - 1));
    EXPECT_TRUE(layout.log().empty()) << "attach loads no plug-in";
    layout.unload();
    EXPECT_TRUE(layout.log().empty()) << "detach frees only what was loaded";
}

}  // namespace
}  // namespace davora::integration
