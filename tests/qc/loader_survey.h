#pragma once
// A survey database for the line loader and mask tests: the tables of one
// data type and array type, readings added with their Mask Flag rows.

#include "database/engine.h"
#include "database/line_loader.h"
#include "database/schema.h"
#include "scripted_interaction.h"
#include "shell/null_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace korvel {

class LoaderSurvey : public ::testing::Test {
public:
    Database db;
    testing::ScriptedInteraction ui;
    std::string path;
    LineArrays arrays;
    LineLoadSurvey survey;

    // A server's address (without survey=): the survey is made there
    // rather than in a file.
    std::string server;

    void TearDown() override {
        db.close();
        if (server.empty())
            std::remove(path.c_str());
        else if (!path.empty() && Database::survey_exists(path))
            Database::remove_survey(path);
    }

    // Call first in each test (or from a derived SetUp).
    void make(const std::string& data_type, const std::string& array_type) {
        if (server.empty()) {
            path = ::testing::TempDir() + "qc_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mdb";
            std::remove(path.c_str());
        } else {
            path = server + (server.find('?') == std::string::npos ? "?" : "&") + "survey=qc_" +
                   std::to_string(::getpid());
            if (Database::survey_exists(path)) Database::remove_survey(path);
        }
        db.create(path);
        db.begin();
        create_schema(db, array_type);
        for (const auto& sql : data_type_column_statements(data_type, array_type)) db.execute(sql);
        db.commit();
        survey.data_type = data_type;
        survey.array_type = array_type;
        survey.mask_channel = -1;
        survey.windows = WindowRange{1, 3, false};
    }

    void add_line(const std::string& name, double a_spacing = 10) {
        db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, RxModel, ArrayType, DataType) "
                   "VALUES ((SELECT COUNT(*) + 1 FROM [Line List Table]), ?, ?, 'IPR-12', ?, ?)",
                   {Value(name), Value(a_spacing), Value(survey.array_type), Value(survey.data_type)});
    }

    // A reading and its Mask Flag row (codes all `field`, user codes blank).
    // `columns` gives further reading columns by name.
    void add(long id, const std::string& line, double pp, long n,
             const std::map<std::string, double>& columns = {}, const std::string& field = "RAW") {
        std::string names = "ID, SurveyLine, PlotPoint, NLevel, FieldMask, ReadingSense, BlockNumber";
        std::string marks = "?, ?, ?, ?, ?, 1, 1";
        Params p{Value(id), Value(line), Value(pp), Value(n), Value(field)};
        for (const auto& [c, v] : columns) {
            names += ", " + c;
            marks += ", ?";
            p.push_back(Value(v));
        }
        db.execute("INSERT INTO [Readings Data Table] (" + names + ") VALUES (" + marks + ")", p);
        add_mask(id, line, pp, n, field);
    }
    void add_mask(long id, const std::string& line, double pp, long n, const std::string& field = "RAW") {
        db.execute("INSERT INTO [Mask Flag Table] (ID, FieldMask, SurveyLine, PlotPoint, NLevel, Mask_A, Mask_B, "
                   "Mask_C, Mask_D, Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ' ', ' ', ' ', ' ', ' ')",
                   {Value(id), Value(field), Value(line), Value(pp), Value(n), Value(field), Value(field),
                    Value(field), Value(field)});
    }
    void set_mask(long id, const std::string& column, const std::string& code) {
        db.execute("UPDATE [Mask Flag Table] SET " + column + " = ? WHERE ID = ?", {Value(code), Value(id)});
    }
    std::string mask(long id, const std::string& column) {
        return db.scalar("SELECT " + column + " FROM [Mask Flag Table] WHERE ID = ?", {Value(id)}).as_text();
    }
    // Every Mask Flag row's codes, for "nothing changed" checks.
    std::vector<std::vector<Value>> all_masks() {
        return db.query("SELECT * FROM [Mask Flag Table] ORDER BY ID");
    }
    int load(const std::string& line, const std::string& tx = "") {
        return load_survey_line(db, arrays, survey, line, tx, ui);
    }
};

}  // namespace korvel
