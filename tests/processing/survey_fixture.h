#pragma once
// Test survey for the processing commands.

#include "database/engine.h"
#include "scripted_interaction.h"
#include "shell/null_value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <string>

namespace korvel {

// A survey file holding the tables and columns the processing commands touch.
class Readings : public ::testing::Test {
protected:
    Database db;
    testing::ScriptedInteraction ui;
    std::string path;

    void TearDown() override {
        db.close();
        std::remove(path.c_str());
    }

    void SetUp() override {
        // The process id keeps test runs of several checkouts apart.
        path = ::testing::TempDir() + "processing_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mdb";
        std::remove(path.c_str());
        db.create(path);
        std::string m;
        for (int k = 0; k <= 32; ++k) m += ",M" + std::to_string(k) + " SINGLE";
        db.execute("CREATE TABLE [Readings Data Table] (ID LONG, SurveyLine TEXT(32), "
                "TransmitterCurrent SINGLE, C1 DOUBLE, C2 DOUBLE, P1 DOUBLE, P2 DOUBLE, PlotPoint DOUBLE, "
                "NLevel LONG, ApparentResistivity SINGLE, PrimaryVoltage SINGLE, "
                "TotalChargeability SINGLE, Mu SINGLE, BaseLine DOUBLE, TransmitterLine DOUBLE, TxID LONG, "
                "DecoupledPhase SINGLE, MAG_1 SINGLE, PHI_1 SINGLE, MAG_3 SINGLE, PHI_3 SINGLE, MAG_5 SINGLE, "
                "PHI_5 SINGLE, MAG_7 SINGLE, PHI_7 SINGLE, MAG_9 SINGLE, PHI_9 SINGLE" + m + ")");
        db.execute(
            "CREATE TABLE [Line List Table] (ID LONG,Line TEXT(32),MachineEPROM TEXT(16),aSpacing SINGLE,"
            "BaseFrequency SINGLE,TxModel TEXT(32),TxSerial TEXT(32),RxModel TEXT(32),RxSerial TEXT(32),"
            "DataType TEXT(32),ArrayType TEXT(32),Generator TEXT(32),Operator TEXT(32),JobNumber TEXT(32),"
            "FixedTxX SINGLE,FixedTxX2 SINGLE,FixedTxY SINGLE,FixedTxY2 SINGLE,FixedTxZ SINGLE,FixedTxZ2 SINGLE,"
            "CollarX SINGLE,CollarY SINGLE,CollarZ SINGLE,HoleDip SINGLE,HoleAzimuth SINGLE)");
        db.execute("CREATE TABLE [Transmitter Location Table] (ID LONG, TxEast1 DOUBLE, TxNorth1 DOUBLE, "
                "TxEast2 DOUBLE, TxNorth2 DOUBLE)");
        db.execute("CREATE TABLE [Readings Ordinate Table] (ID LONG, Ordinate SINGLE)");
        db.execute("CREATE TABLE [Processing Details] (ID LONG, Operation TEXT(80), Parameter_1 TEXT(32), "
                "Parameter_2 TEXT(32), Parameter_3 TEXT(32), Parameter_4 TEXT(32), Parameter_5 TEXT(32), "
                "Parameter_6 TEXT(32), Parameter_7 TEXT(32), Parameter_8 TEXT(32), ProcessingDateTime DATETIME)");
        db.execute("CREATE TABLE [Mask Definition Table] (ID LONG, MaskFile TEXT(255), DC_Method LONG, "
                   "DC_Mode LONG, DC_Power1 SINGLE, DC_Power2 SINGLE, DC_Power3 SINGLE)");
        db.execute("INSERT INTO [Mask Definition Table] VALUES (1, 'DEFAULT', 0, 0, 0, 1, 2)");
        db.execute("CREATE TABLE [Survey Header] (ID LONG, SurveyArrayType TEXT(64), "
                   "SurveyPlotPointMethod TEXT(64))");
        db.execute("INSERT INTO [Survey Header] VALUES (1, 'Pole-Dipole', 'Geosoft')");
    }

    void add(int id, const std::string& columns, const std::string& values) {
        db.execute("INSERT INTO [Readings Data Table] (ID, " + columns + ") VALUES (" +
                std::to_string(id) + ", " + values + ")");
    }
    double value(int id, const std::string& column) {
        const Value v = db.scalar("SELECT " + column + " FROM [Readings Data Table] WHERE ID = ?",
                                  {Value(id)});
        return v.as_double_or(kNullValue);
    }
};

}  // namespace korvel
