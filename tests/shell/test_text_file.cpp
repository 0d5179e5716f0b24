/*
 * Tests the text-file layer: a line reader that ends lines only at CR or CR LF, an LF reader that
 * keeps printable characters only, a line-end probe that rewinds, raw byte access, whole-file
 * reading with any line end, and the messages for files that cannot be read. Each case writes its
 * bytes to a temporary file through FileWithBytes, opens a TextFileReader on it and reads until
 * at_end, so every check goes through a real file on disk.
 */
#include "shell/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace korvel;

namespace {

// A file with the given bytes in the test's own temporary folder.
class FileWithBytes {
public:
    // The path joins the running test's name with a counter shared by every instance, so two files
    // made in one test or one loop get different paths. The bytes are written in binary mode, so
    // no line end is translated on the way to disk.
    explicit FileWithBytes(const std::string& bytes) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                (std::string("korvel_") + info->name() + "_" + std::to_string(counter_++) + ".txt");
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    // The file is removed when the object leaves scope, which also happens when a fatal assertion
    // returns early from the test.
    ~FileWithBytes() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
    static inline int counter_ = 0;
};

// After the last line it checks that one more read past the end gives an empty string.
std::vector<std::string> all_text_lines(const std::string& bytes) {
    FileWithBytes f(bytes);
    TextFileReader file(f.path());
    std::vector<std::string> lines;
    while (!file.at_end()) lines.push_back(read_text_line(file));
    EXPECT_EQ(read_text_line(file), "");
    return lines;
}

std::vector<std::string> all_lf_lines(const std::string& bytes) {
    FileWithBytes f(bytes);
    TextFileReader file(f.path());
    std::vector<std::string> lines;
    while (!file.at_end()) lines.push_back(read_lf_line(file));
    return lines;
}

}  // namespace

TEST(ReadTextLine, EndsAtCrOrCrLfOnly) {
    using V = std::vector<std::string>;
    EXPECT_EQ(all_text_lines("a\r\nb\r\n"), (V{"a", "b"}));
    EXPECT_EQ(all_text_lines("a\rb\rc"), (V{"a", "b", "c"}));
    EXPECT_EQ(all_text_lines("a\nb\r\n"), (V{"a\nb"}));  // a lone LF stays inside
    EXPECT_EQ(all_text_lines("a\r\r\nb"), (V{"a", "", "b"}));
    EXPECT_EQ(all_text_lines("no line end"), (V{"no line end"}));
    EXPECT_EQ(all_text_lines(""), (V{}));
}

// With 65535 x's, the CR is the last of the first 65536 characters. The 200000 y's then make one
// line that runs across several more buffers.
TEST(ReadTextLine, LongLinesAndPairsAcrossTheBuffer) {
    // A CR at the very end of one buffer with its LF at the start of the next.
    const std::string first(65535, 'x');
    const std::string second(200000, 'y');
    const auto lines = all_text_lines(first + "\r\n" + second + "\r\nz");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], second);
    EXPECT_EQ(lines[2], "z");
}

TEST(ReadLfLine, KeepsPrintableCharactersOnly) {
    using V = std::vector<std::string>;
    EXPECT_EQ(all_lf_lines("a\tb\r\nc\n"), (V{"ab", "c"}));
    EXPECT_EQ(all_lf_lines("x\x01y\xE9z\nlast"), (V{"xyz", "last"}));
    EXPECT_EQ(all_lf_lines("\n\n"), (V{"", ""}));
}

// probe_line_ends gives 1 when no CR is among the first 256 characters (all 'a', LF only, or a CR
// only at character 257) and 0 when one is. Each time it returns to position 0, whatever the
// position was before.
TEST(ProbeLineEnds, LooksAtThe256FirstCharactersAndRewinds) {
    {
        FileWithBytes f(std::string(300, 'a'));
        TextFileReader file(f.path());
        EXPECT_EQ(probe_line_ends(file), 1);
        EXPECT_EQ(file.position(), 0u);
        EXPECT_EQ(read_lf_line(file).size(), 300u);
    }
    {
        FileWithBytes f("line 1\r\nline 2\r\n");
        TextFileReader file(f.path());
        read_text_line(file);  // rewinds to the first character, not to where it was
        EXPECT_EQ(probe_line_ends(file), 0);
        EXPECT_EQ(read_text_line(file), "line 1");
    }
    {
        FileWithBytes f(std::string(256, 'a') + "\r\n");  // the CR is character 257
        TextFileReader file(f.path());
        EXPECT_EQ(probe_line_ends(file), 1);
    }
    {
        FileWithBytes f("unix\nfile\n");
        TextFileReader file(f.path());
        EXPECT_EQ(probe_line_ends(file), 1);
    }
}

// A reader whose open fails behaves as an empty file. get_byte returns the byte's value and -1
// past the end, and read_bytes returns how many bytes it actually got, here 3 of the 8 asked for.
TEST(TextFileReader, MissingFileAndBinaryAccess) {
    TextFileReader missing;
    EXPECT_FALSE(missing.open("/nonexistent/korvel/none.txt"));
    EXPECT_TRUE(missing.at_end());
    EXPECT_EQ(read_text_line(missing), "");

    FileWithBytes f(std::string("\x01\x02\x03\x04", 4));
    TextFileReader file(f.path());
    EXPECT_EQ(file.size(), 4u);
    char buf[8];
    EXPECT_EQ(file.get_byte(), 1);
    EXPECT_EQ(file.read_bytes(buf, 8), 3u);
    EXPECT_EQ(buf[2], 4);
    EXPECT_EQ(file.get_byte(), -1);
}

TEST(ReadAllLines, AnyLineEndAndALastLineWithoutOne) {
    struct Case { std::string bytes; std::vector<std::string> lines; };
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\nb\r\r\n", {"a", "", "b", ""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        FileWithBytes f(c.bytes);
        std::vector<std::string> lines;
        EXPECT_TRUE(read_all_lines(f.path(), lines));
        EXPECT_EQ(lines, c.lines);
    }
    std::vector<std::string> none;
    EXPECT_FALSE(read_all_lines("/nonexistent/korvel/file.txt", none));
}

TEST(TextFile, AFileThatCannotBeReadSaysWhy) {
    EXPECT_EQ(unreadable_data_file_message("/nonexistent/korvel/file.dmp"),
              "An error occurred reading data file\nThat file does not exist");
    EXPECT_EQ(file_read_failure(std::filesystem::temp_directory_path().string()), "That file is a folder");
    FileWithBytes readable("x");
    EXPECT_EQ(file_read_failure(readable.path()), "The file could not be read");
}
