/*
 * Checks that file_kind_of names a receiver file's kind from its first lines, and that
 * wrong_file_kind_message builds a sentence from a file and the kind expected_file_kind derives
 * from a survey's receiver name. The sentence names what the file looks like and what the survey
 * takes. Files come from the test data directory, the receiver samples, and output and database
 * data reached relative to the test data. A missing path yields unknown, and an unrecognised file
 * draws no message.
 */
#include "import/file_kind.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvel {
namespace {

using testing::test_data;

TEST(FileKind, RecognisedFromTheFirstLines) {
    struct Case {
        const char* file;
        ReceiverFileKind kind;
    };
    // The output data lies two directories above the test data; the archive sample is read from
    // there.
    const std::string output_data = std::string(KORVEL_TEST_DATA) + "/../../output/data/";
    // The kind follows the content, not the extension: not_ipr.dmp reads as raw, and elrec6.dmp
    // and empty.dmp read as unknown.
    for (const Case& c : {Case{"dd_two_lines.dmp", ReceiverFileKind::ipr12_dump}, Case{"dd_td.raw", ReceiverFileKind::gdp_raw},
                          Case{"not_ipr.dmp", ReceiverFileKind::gdp_raw}, Case{"dd.gtx", ReceiverFileKind::geoterrex},
                          Case{"huntec_dd.dat", ReceiverFileKind::huntec}, Case{"elrec_lines.asc", ReceiverFileKind::elrec_text},
                          Case{"five_columns.dat", ReceiverFileKind::geosoft_dat},
                          Case{"elrec6.dmp", ReceiverFileKind::unknown}, Case{"empty.dmp", ReceiverFileKind::unknown}})
        EXPECT_EQ(file_kind_of(test_data(c.file)), c.kind) << c.file;
    EXPECT_EQ(file_kind_of(output_data + "two_lines.ipa"), ReceiverFileKind::archive);
    // A header file opens as an archive does, and ends at its header.
    const std::string header = std::string(KORVEL_TEST_DATA) + "/../../database/data/old_v102.iph";
    EXPECT_EQ(file_kind_of(header), ReceiverFileKind::survey_header);
    // With both flags false, only the receiver's own kind is taken. The message first says what
    // the file looks like and then what the survey takes.
    EXPECT_EQ(wrong_file_kind_message(header, expected_file_kind("IPR-12", false, false)),
              "This file looks like a survey header file (*.iph), which creates a survey or is read on the survey "
              "header form; the survey takes Scintrex IPR-12 dump files");
    // A path that does not exist gives unknown rather than an error.
    EXPECT_EQ(file_kind_of(test_data("no such file")), ReceiverFileKind::unknown);
}

// No fixture a reader takes is named as another kind.
TEST(FileKind, EveryReadersOwnFixturesPass) {
    // Every fixture in the directory is classified. Unknown ones are skipped, and so is
    // not_ipr.dmp, which is expected to read as raw.
    for (const auto& entry : std::filesystem::directory_iterator(KORVEL_TEST_DATA)) {
        const std::string name = entry.path().filename().string(), ext = entry.path().extension().string();
        const ReceiverFileKind found = file_kind_of(entry.path().string());
        if (found == ReceiverFileKind::unknown || name == "not_ipr.dmp") continue;
        if (ext == ".raw") EXPECT_EQ(found, ReceiverFileKind::gdp_raw) << name;
        if (ext == ".gtx") EXPECT_EQ(found, ReceiverFileKind::geoterrex) << name;
        if (ext == ".dmp") EXPECT_EQ(found, ReceiverFileKind::ipr12_dump) << name;
        // rfind with position 0 tests only for the prefix.
        if (name.rfind("huntec", 0) == 0) EXPECT_EQ(found, ReceiverFileKind::huntec) << name;
        // A recognised prefixed file that is not a .dmp must be the text kind.
        if (name.rfind("elrec", 0) == 0 && ext != ".dmp") EXPECT_EQ(found, ReceiverFileKind::elrec_text) << name;
    }
}

TEST(FileKind, SyscalBinaryAndTextExportsAreRecognisedByTheirContent) {
    const std::string receivers = std::string(KORVEL_RECEIVER_DATA) + "/";
    // Binary files and two text layouts of one receiver all map to the same kind.
    for (const char* name : {"syscal_normal.bin", "syscal_dc.bin", "syscal_normal.txt", "syscal_old_dialect.csv"})
        EXPECT_EQ(file_kind_of(receivers + name), ReceiverFileKind::syscal) << name;
    EXPECT_EQ(wrong_file_kind_message(receivers + "syscal_dc.bin", expected_file_kind("IPR-12", false, false)),
              "This file looks like a Syscal Pro file; the survey takes Scintrex IPR-12 dump files");
    // The check works both ways: a raw file is named when the survey expects the other receiver.
    EXPECT_EQ(wrong_file_kind_message(test_data("dd_td.raw"), expected_file_kind("Syscal Pro", false, false)),
              "This file looks like a Zonge GDP file; the survey takes Syscal Pro files (binary or text export)");
}

TEST(FileKind, AWrongKindIsNamedWithWhatTheSurveyTakes) {
    EXPECT_EQ(wrong_file_kind_message(test_data("dd_td.raw"), expected_file_kind("IPR-12", false, false)),
              "This file looks like a Zonge GDP file; the survey takes Scintrex IPR-12 dump files");
    EXPECT_EQ(wrong_file_kind_message(test_data("dd_two_lines.dmp"), expected_file_kind("GDP-32", false, false)),
              "This file looks like a Scintrex IPR-12 dump file; the survey takes Zonge GDP files");
    // With the third argument true, this file draws no message although its kind is not the
    // receiver's own.
    EXPECT_EQ(wrong_file_kind_message(test_data("dd.gtx"), expected_file_kind("IPR-12", false, true)), std::nullopt);
    // An unrecognised file draws no message at all.
    EXPECT_EQ(wrong_file_kind_message(test_data("elrec6.dmp"), expected_file_kind("IPR-12", false, false)), std::nullopt);
}

// The multi-electrode receivers' files, real and of the readers' own.
TEST(FileKind, MultiElectrodeFilesAreRecognisedAndNamed) {
    const std::string receivers = std::string(KORVEL_RECEIVER_DATA) + "/";
    struct Case {
        std::string path;
        ReceiverFileKind kind;
    };
    // Real receiver samples and the test data's own files of the same kinds must be recognised
    // alike.
    for (const Case& c : {Case{receivers + "abem_ls_ip_gradient.txt", ReceiverFileKind::abem_ls},
                          Case{receivers + "abem_ls_3d_dc.txt", ReceiverFileKind::abem_ls},
                          Case{receivers + "das1_td_2000ms.Data", ReceiverFileKind::das1},
                          Case{receivers + "sting_pole_dipole_3d.stg", ReceiverFileKind::sting},
                          Case{test_data("das1_no_chargeability.Data"), ReceiverFileKind::das1},
                          Case{test_data("sting_ip_feet.stg"), ReceiverFileKind::sting},
                          Case{test_data("res2dinv_general_ip.dat"), ReceiverFileKind::res2dinv},
                          Case{test_data("res2dinv_dd_mid_ip.dat"), ReceiverFileKind::res2dinv}})
        EXPECT_EQ(file_kind_of(c.path), c.kind) << c.path;
    // The message names the file's kind with the right article, "an" here, followed by the files
    // the survey takes.
    EXPECT_EQ(wrong_file_kind_message(receivers + "sting_pole_dipole_3d.stg",
                                      expected_file_kind("ABEM Terrameter LS", false, false)),
              "This file looks like an AGI SuperSting file; the survey takes ABEM Terrameter LS files");
    EXPECT_EQ(wrong_file_kind_message(test_data("dd_two_lines.dmp"), expected_file_kind("MPT DAS-1", false, false)),
              "This file looks like a Scintrex IPR-12 dump file; the survey takes MPT DAS-1 files");
    EXPECT_EQ(wrong_file_kind_message(test_data("res2dinv_general_ip.dat"),
                                      expected_file_kind("AGI SuperSting", false, false)),
              "This file looks like a Res2dinv data file; the survey takes AGI SuperSting files");
}

}  // namespace
}  // namespace korvel
