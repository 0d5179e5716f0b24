// Normal and reciprocal Syscal files in one survey: the reciprocal file
// recorded with the cable end for end, the pairs and their errors stored
// with the readings, Esc and failures that leave the survey as it was, and
// the reciprocal-error threshold.

#include "database/schema.h"
#include "database/threshold_file.h"
#include "database/threshold_store.h"
#include "import/batch_import.h"
#include "qc/batch_masks.h"
#include "import/electrode_measurements.h"
#include "import/syscal_format.h"
#include "import/syscal_import.h"
#include "import_test_support.h"
#include "processing/reciprocal_store.h"
#include "qc/masks.h"

#include <algorithm>
#include <cstdio>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

namespace korvel {
namespace {

std::string receiver_file(const std::string& name) { return std::string(KORVEL_RECEIVER_DATA) + "/" + name; }

ElectrodeFile parsed(const std::string& name) {
    std::ifstream in(receiver_file(name), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ElectrodeFile file;
    EXPECT_EQ(parse_syscal_binary(bytes, file), "");
    return file;
}

class ReciprocalImport : public testing::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        hooks.append_to_existing = true;
        db.create((dir / "survey.mdb").string());
        create_schema(db, kStatedPositionsArray);
        upgrade_structure(db, run);
        run.new_database = false;
        run.survey_receiver_model = kSyscalReceiver;
    }
    int import(const std::string& name) { return import_with(&import_syscal_file, receiver_file(name)); }
    int store(const ElectrodeFile& file) {
        im.import_file_path = (dir / "made.bin").string();
        ImportContext ctx = context();
        return store_electrode_file(ctx, file);
    }
    // The normal file, then the reciprocal one taken as reversed when the import offers it.
    void import_the_pair() {
        ASSERT_EQ(import("syscal_normal.bin"), kImportStored);
        ui.answer(Answer::yes);
        ASSERT_EQ(import("syscal_reciprocal.bin"), kImportStored) << ::testing::PrintToString(ui.texts());
    }
    std::map<std::string, std::vector<std::vector<Value>>> stored_state() {
        auto s = snapshot();
        for (const char* t : {kReciprocalPairTable, kReciprocalWindowTable, "Processing Details"})
            s[t] = db.query(std::string("SELECT * FROM [") + t + "] ORDER BY rowid");
        return s;
    }
};

// A dipole as an unordered pair of x positions to the centimetre.
using Dipole = std::pair<long long, long long>;
Dipole dipole(double a, double b) {
    const long long p = std::llround(a * 100), q = std::llround(b * 100);
    return {std::min(p, q), std::max(p, q)};
}

TEST_F(ReciprocalImport, EveryNormalMeasurementFindsTheReciprocalTheOtherFileHolds) {
    // Independently of the program: the reciprocal file's (current,
    // potential) dipoles, mirrored over the x range of its electrodes.
    const ElectrodeFile normal = parsed("syscal_normal.bin"), reciprocal = parsed("syscal_reciprocal.bin");
    double low = 1e300, high = -1e300;
    for (const auto& m : reciprocal.measurements)
        for (double x : {m.a.x, m.b.x, m.m.x, m.n.x}) low = std::min(low, x), high = std::max(high, x);
    std::set<std::pair<Dipole, Dipole>> as_recorded, mirrored;
    for (const auto& m : reciprocal.measurements) {
        as_recorded.insert({dipole(m.a.x, m.b.x), dipole(m.m.x, m.n.x)});
        auto f = [&](double x) { return low + high - x; };
        mirrored.insert({dipole(f(m.a.x), f(m.b.x)), dipole(f(m.m.x), f(m.n.x))});
    }
    long expected = 0, expected_as_recorded = 0;
    for (const auto& m : normal.measurements) {
        const std::pair<Dipole, Dipole> swapped{dipole(m.m.x, m.n.x), dipole(m.a.x, m.b.x)};
        expected += mirrored.count(swapped) ? 1 : 0;
        expected_as_recorded += as_recorded.count(swapped) ? 1 : 0;
    }
    ASSERT_EQ(expected_as_recorded, 0);
    ASSERT_GT(expected, 900);

    import_the_pair();
    // The import said the file pairs only mirrored, and how many then do.
    const auto shown = ui.shown();
    const auto asked = std::find_if(shown.begin(), shown.end(), [](const auto& s) { return s.title == kReversedCableTitle; });
    ASSERT_NE(asked, shown.end());
    EXPECT_NE(asked->text.find(std::to_string(expected) + " do once its electrode positions are mirrored"),
              std::string::npos)
        << asked->text;
    // Mirrored as stored: x -> 0 + 47 - x, the first reciprocal record 0 1 3 4 now 47 46 44 43.
    EXPECT_EQ(count("Readings Data Table"), 1980);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE C1 = 47 AND C2 = 46 AND P1 = 44 AND P2 = 43"), 1);

    const auto summary = store_reciprocal_errors(db, ui, nullptr, 46000.0);
    ASSERT_TRUE(summary.has_value()) << ui.texts().back();
    EXPECT_EQ(summary->measurements, 1980);
    // The normal file's readings are stored first: those with a reciprocal.
    const long long first_reciprocal = db.scalar_long("SELECT MIN(ID) FROM [Readings Data Table] WHERE C1 = 47 AND C2 = 46");
    const long long normal_paired =
        db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE ReciprocalCount IS NOT NULL AND ID < ?",
                       {Value(first_reciprocal)});
    EXPECT_EQ(normal_paired, expected);
    EXPECT_EQ(summary->pairs, expected);

    // Every pair: the normal from the normal file, resistances of one sign
    // (the swap's sign taken out) and close; 20 windows each.
    const std::vector<ReciprocalPair> pairs = load_reciprocal_pairs(db);
    ASSERT_EQ(static_cast<long>(pairs.size()), expected);
    std::vector<double> errors;
    for (const ReciprocalPair& p : pairs) {
        EXPECT_LT(p.normal_id, first_reciprocal);
        EXPECT_GE(p.reciprocal_id, first_reciprocal);
        EXPECT_EQ(p.windows_normal.size(), 20u);
        errors.push_back(resistance_reciprocal_error(p.resistance_normal, p.resistance_reciprocal));
    }
    std::sort(errors.begin(), errors.end());
    EXPECT_LT(errors[errors.size() / 2], 5.0);  // the median pair agrees within 5 %
    const long same_sign = std::count_if(pairs.begin(), pairs.end(), [](const ReciprocalPair& p) {
        return p.resistance_normal * p.resistance_reciprocal > 0;
    });
    EXPECT_GT(same_sign, static_cast<long>(pairs.size()) * 95 / 100);
    // What the reading holds is its pair's error.
    const ReciprocalPair& p = pairs.front();
    EXPECT_NEAR(db.scalar_double("SELECT ReciprocalError FROM [Readings Data Table] WHERE ID = ?", {Value(p.normal_id)}),
                resistance_reciprocal_error(p.resistance_normal, p.resistance_reciprocal), 1e-3);
    EXPECT_NEAR(db.scalar_double("SELECT ReciprocalChargeabilityError FROM [Readings Data Table] WHERE ID = ?",
                                 {Value(p.reciprocal_id)}),
                std::fabs(p.chargeability_normal - p.chargeability_reciprocal), 1e-3);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Reciprocal Window Table] WHERE ID = ?", {Value(p.normal_id)}), 20);
    // Unpaired readings hold nothing, never 0.
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE ReciprocalCount IS NULL AND "
                             "(ReciprocalError IS NOT NULL OR ReciprocalChargeabilityError IS NOT NULL)"),
              0);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE ReciprocalCount IS NULL"),
              1980 - 2 * expected);
}

TEST_F(ReciprocalImport, TheChoiceOrTheAnswerDecidesWhetherTheFileIsMirrored) {
    ASSERT_EQ(import("syscal_normal.bin"), kImportStored);
    // Chosen beforehand: no question, stored mirrored.
    im.reversed_cable = true;
    ASSERT_EQ(import("syscal_reciprocal.bin"), kImportStored);
    for (const auto& s : ui.shown()) EXPECT_NE(s.title, kReversedCableTitle);
    const char* mirrored_first = "SELECT COUNT(*) FROM [Readings Data Table] WHERE C1 = 47 AND C2 = 46 AND P1 = 44 AND P2 = 43";
    EXPECT_EQ(db.scalar_long(mirrored_first), 1);

    fresh_survey();
    SetUp();
    ASSERT_EQ(import("syscal_normal.bin"), kImportStored);
    // Declined: stored as recorded, onto the normal file's own positions
    // (the duplicate prompt, unanswered here, then ends the import).
    ui.answer(Answer::no);
    import("syscal_reciprocal.bin");
    EXPECT_EQ(db.scalar_long(mirrored_first), 0);
    const auto shown = ui.shown();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const auto& s) { return s.title == kReversedCableTitle; }), 1);

    // The mirror maps the file's electrodes onto themselves.
    ElectrodeFile f = parsed("syscal_reciprocal.bin");
    reverse_cable(f);
    EXPECT_EQ((std::array<double, 4>{f.measurements[0].a.x, f.measurements[0].b.x, f.measurements[0].m.x,
                                     f.measurements[0].n.x}),
              (std::array<double, 4>{47, 46, 44, 43}));
}

// A 3-D layout turned end for end turns each cable along its own direction:
// x along a cable along x, y along a cable along y; the other coordinate stays.
TEST(ReverseCable, EachMeasurementTurnsAlongItsOwnCable) {
    ElectrodeFile f;
    f.three_d = true;
    using P = std::array<double, 2>;
    auto add = [&](P a, P b, P m, P n) {
        ElectrodeMeasurement e;
        e.a.x = a[0], e.a.y = a[1], e.b.x = b[0], e.b.y = b[1];
        e.m.x = m[0], e.m.y = m[1], e.n.x = n[0], e.n.y = n[1];
        f.measurements.push_back(e);
    };
    // A cable along x at y = 0 (x 0..10), one along y at x = 20 (y 0..30).
    add({0, 0}, {1, 0}, {3, 0}, {4, 0});
    add({6, 0}, {7, 0}, {9, 0}, {10, 0});
    add({20, 0}, {20, 1}, {20, 3}, {20, 4});
    add({20, 26}, {20, 27}, {20, 29}, {20, 30});
    reverse_cable(f);
    auto positions = [&](std::size_t i) {
        const ElectrodeMeasurement& m = f.measurements[i];
        return std::vector<double>{m.a.x, m.a.y, m.b.x, m.b.y, m.m.x, m.m.y, m.n.x, m.n.y};
    };
    EXPECT_EQ(positions(0), (std::vector<double>{10, 0, 9, 0, 7, 0, 6, 0}));
    EXPECT_EQ(positions(1), (std::vector<double>{4, 0, 3, 0, 1, 0, 0, 0}));
    EXPECT_EQ(positions(2), (std::vector<double>{20, 30, 20, 29, 20, 27, 20, 26}));
    EXPECT_EQ(positions(3), (std::vector<double>{20, 4, 20, 3, 20, 1, 20, 0}));
}

// Four dipole-dipole measurements and the reciprocals of three: a survey
// small enough to fail after each of its writes.
ElectrodeFile small_pair() {
    ElectrodeFile f;
    f.instrument = "Syscal Pro";
    auto add = [&](double a, double b, double m, double n, double v, double ip) {
        ElectrodeMeasurement e;
        e.a.x = a, e.b.x = b, e.m.x = m, e.n.x = n;
        e.voltage_mv = v;
        e.current_ma = 100;
        e.total_chargeability = ip;
        for (int w = 0; w < 2; ++w) e.windows.push_back({40.0 + 20 * w, 20, ip + w, kNullValue});
        f.measurements.push_back(e);
    };
    add(0, 1, 3, 4, -120, 10);
    add(1, 2, 4, 5, -130, 11);
    add(2, 3, 5, 6, -140, 12);
    add(3, 4, 6, 7, -150, 13);
    add(3, 4, 0, 1, -125, 10.5);
    add(4, 5, 1, 2, -128, 11.5);
    add(5, 6, 2, 3, -150, 12.5);
    return f;
}

TEST_F(ReciprocalImport, EscAtAnyTurnLeavesTheSurveyAsItWas) {
    import_the_pair();
    ASSERT_TRUE(store_reciprocal_errors(db, ui, nullptr, 46000.0).has_value());
    // A reading deleted, so that a second computation writes something else.
    db.execute("DELETE FROM [Readings Data Table] WHERE ID = (SELECT MIN(ID) FROM [Readings Data Table])");
    const auto before = stored_state();
    bool stop = false;
    int at = 1;
    for (;; at += 1 + at / 4) {
        SCOPED_TRACE(at);
        int turns = 0;
        ui.on_yield = [&] {
            if (++turns == at) stop = true;
        };
        const auto result = store_reciprocal_errors(db, ui, &stop, 46001.0, std::chrono::milliseconds(0));
        ui.on_yield = nullptr;
        if (result) break;  // fewer turns than `at`: it ran through
        EXPECT_EQ(stored_state(), before);
        EXPECT_EQ(ui.messages().back(), "Computing reciprocal errors cancelled by user");
        ASSERT_LT(at, 5000);
    }
    EXPECT_GT(at, 40);  // Esc was tried while reading, clearing and writing
    EXPECT_NE(stored_state(), before);
    // The count showed "n of N" while it ran.
    EXPECT_FALSE(ui.progress_reports().empty());
}

TEST_F(ReciprocalImport, AFailureAfterAnyWriteLeavesTheSurveyAsItWas) {
    ASSERT_EQ(store(small_pair()), kImportStored) << ::testing::PrintToString(ui.texts());
    ASSERT_TRUE(store_reciprocal_errors(db, ui, nullptr, 46000.0).has_value());
    // A reading that changes its pairing, so that a second computation writes something else.
    db.execute("UPDATE [Readings Data Table] SET P1 = 9 WHERE P1 = 2 AND C1 = 5");
    const auto earlier = stored_state();
    ASSERT_EQ(earlier.at(kReciprocalPairTable).size(), 3u);
    db.execute("CREATE TEMP TABLE writes (n INTEGER)");
    db.execute("INSERT INTO writes VALUES (0)");
    const std::string targets[][2] = {{"UPDATE", "Readings Data Table"},
                                      {"INSERT", kReciprocalPairTable},
                                      {"INSERT", kReciprocalWindowTable},
                                      {"DELETE", kReciprocalPairTable},
                                      {"DELETE", kReciprocalWindowTable},
                                      {"UPDATE", "Processing Details"},
                                      {"INSERT", "Processing Details"}};
    auto fail_at = [&](int k) {
        db.execute("UPDATE writes SET n = 0");
        for (std::size_t t = 0; t < std::size(targets); ++t)
            db.execute("CREATE TEMP TRIGGER fail_" + std::to_string(t) + " AFTER " + targets[t][0] + " ON [" +
                       targets[t][1] + "] BEGIN UPDATE writes SET n = n + 1; SELECT RAISE(ABORT, 'injected') "
                       "WHERE (SELECT n FROM writes) >= " + std::to_string(k) + "; END");
        const auto result = store_reciprocal_errors(db, ui, nullptr, 46003.0);
        for (std::size_t t = 0; t < std::size(targets); ++t) db.execute("DROP TRIGGER fail_" + std::to_string(t));
        return result;
    };
    int k = 1;
    for (; k < 500; ++k) {
        SCOPED_TRACE(k);
        if (fail_at(k)) break;
        EXPECT_EQ(stored_state(), earlier);
        EXPECT_NE(ui.messages().back().find("injected"), std::string::npos) << ui.messages().back();
    }
    // Cleared: 6 readings, 3 pairs, 12 window rows; written: 4 readings,
    // 8 window rows, 2 pairs; the log row.
    EXPECT_EQ(k, 6 + 3 + 12 + 4 + 8 + 2 + 1 + 1);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Reciprocal Pair Table]"), 2);
}

TEST_F(ReciprocalImport, TheThresholdFailsReadingsBeyondItAndNoneWithoutReciprocals) {
    Thresholds t;
    TypeAInputs in{};
    in.current = in.signal = in.std_dev = in.mx = in.sem = in.contact = in.cycles = in.bits = in.voltage =
        in.em_coupling = std::nanf("");
    struct Case {
        float error;
        double limit;
        bool fails;
    };
    const Case cases[] = {{std::nanf(""), 5, false}, {4.9f, 5, false}, {5.0f, 5, false},
                          {5.1f, 5, true},          {50, kNullValue, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        in.reciprocal_error = c.error;
        t.max_reciprocal_error = c.limit;
        for (bool td : {true, false})
            EXPECT_EQ((type_a_failures(in, t, td, false) & kReciprocalErrorFailure) != 0, c.fails);
    }
}

struct BatchRun {
    int status = 0;
    std::string out, err;
};

BatchRun batch(const std::vector<std::string>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    BatchRun r;
    r.status = korvel_batch_main(args, out, err, {}, {}, apply_batch_masks);
    for (auto [f, text] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
        std::rewind(f);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
        std::fclose(f);
    }
    return r;
}

TEST_F(ReciprocalImport, BatchFlagsMirrorTheRunsFilesPairAndMaskBeyondTheThreshold) {
    db.close();
    const std::string survey = (dir / "batch.mdb").string();
    ASSERT_EQ(batch({"-q", "--new=" + survey, receiver_file("syscal_normal.bin")}).status, kBatchOk);

    // Without the flag the run says which flag mirrors the file.
    const BatchRun unmirrored = batch({survey, receiver_file("syscal_reciprocal.bin"), "--duplicates=skip"});
    EXPECT_NE(unmirrored.err.find("990 do once its electrode positions are mirrored"), std::string::npos)
        << unmirrored.err;
    EXPECT_NE(unmirrored.err.find("give --reversed-cable"), std::string::npos);

    Thresholds t;
    set_null_thresholds(t);
    t.description = "reciprocals only";
    t.max_reciprocal_error = 10;
    const std::string set = write_file("reciprocal.udt", threshold_file_text(t));
    const BatchRun run = batch({survey, receiver_file("syscal_reciprocal.bin"), "--append", "--reversed-cable",
                                "--reciprocal", "--thresholds=" + set});
    ASSERT_EQ(run.status, kBatchOk) << run.err;
    EXPECT_NE(run.out.find("\n  reciprocal pairs  990 of 1980\n"), std::string::npos) << run.out;

    db.open(survey);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE C1 = 47 AND C2 = 46 AND P1 = 44"), 1);
    const long long beyond = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE ReciprocalError > 10");
    ASSERT_GT(beyond, 0);
    EXPECT_NE(run.out.find("Max reciprocal error (%) " + std::to_string(beyond)), std::string::npos) << run.out;
    // Exactly the readings beyond the limit fail Type A: none unpaired, none within it.
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table] m JOIN [Readings Data Table] r ON r.ID = m.ID "
                             "WHERE m.Mask_A = 'SKPA'"),
              beyond);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table] m JOIN [Readings Data Table] r ON r.ID = m.ID "
                             "WHERE m.Mask_A = 'SKPA' AND NOT (r.ReciprocalError > 10)"),
              0);
    // The set's reciprocal limit is stored with the survey.
    Thresholds stored;
    ASSERT_TRUE(load_thresholds(db, stored));
    EXPECT_EQ(stored.max_reciprocal_error, 10);
    db.close();

    // The flag alone on a survey: pairs what is stored.
    const BatchRun again = batch({survey, "--reciprocal"});
    ASSERT_EQ(again.status, kBatchOk) << again.err;
    EXPECT_NE(again.out.find("  reciprocal pairs  990 of 1980"), std::string::npos) << again.out;
    // --reversed-cable names the files of its run.
    EXPECT_EQ(batch({survey, "--reversed-cable"}).status, kBatchUsage);
}

}  // namespace
}  // namespace korvel
