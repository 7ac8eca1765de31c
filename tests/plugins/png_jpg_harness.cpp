// The PNG and JPEG tests' shared helpers.
#include "png_jpg_harness.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec_table.h"

namespace vyk::testing {

std::string PngJpgDir() { return FixtureFolder(RowFor("x.png")); }

std::vector<Expected> Expectations() {
    std::ifstream in(PngJpgDir() + "/info.txt");
    std::vector<Expected> rows;
    for (Expected row; in >> row.name >> row.tolerance >> row.depth >> row.subformat >> row.xDpi >> row.yDpi;) {
        rows.push_back(row);
    }
    EXPECT_FALSE(rows.empty()) << "no fixtures in " << PngJpgDir() << " (run make_png_jpg_fixtures.py)";
    return rows;
}

}  // namespace vyk::testing
