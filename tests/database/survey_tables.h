#pragma once
// The survey tables the header and line tests work on, in a fresh
// database file under the temporary folder.

#include "database/engine.h"

#include <filesystem>
#include <unistd.h>
#include <string>

namespace korvel::testing {

inline void create_survey_tables(Database& db, bool gradient = false) {
    db.execute(
        "CREATE TABLE [Header Block Table] (ID LONG,SurveyDateTime DATETIME,MachineEPROM TEXT(16),"
        "SurveyVoltage SINGLE,Operator TEXT(80),TransmitterID TEXT(16),JobNumber TEXT(32),SurveyLine TEXT(32),"
        "Spread LONG,BlockNumber LONG,FileID LONG)");
    db.execute(
        "CREATE TABLE [Header Data Table] (ID LONG,HeaderID LONG,Channel LONG,DataType TEXT(10),Filter TEXT(16),"
        "SignalToNoise LONG,Passed SINGLE)");
    db.execute(
        "CREATE TABLE [Line List Table] (ID LONG,Line TEXT(32),MachineEPROM TEXT(16),aSpacing SINGLE,"
        "BaseFrequency SINGLE,TxModel TEXT(32),TxSerial TEXT(32),RxModel TEXT(32),RxSerial TEXT(32),"
        "DataType TEXT(32),ArrayType TEXT(32),Generator TEXT(32),Operator TEXT(32),JobNumber TEXT(32),"
        "FixedTxX SINGLE,FixedTxX2 SINGLE,FixedTxY SINGLE,FixedTxY2 SINGLE,FixedTxZ SINGLE,FixedTxZ2 SINGLE,"
        "CollarX SINGLE,CollarY SINGLE,CollarZ SINGLE,HoleDip SINGLE,HoleAzimuth SINGLE)");
    db.execute(
        "CREATE TABLE [Readings Block Table] (HeaderID LONG,ID LONG,JobNumber TEXT(10),ReadingDateTime DATETIME,"
        "SurveyLine TEXT(32),ReadingVoltage SINGLE,TransmitterLocation DOUBLE,ReceiverLocation DOUBLE,"
        "BaseFrequency SINGLE,BlockNumber LONG,TransmitterCurrent SINGLE)");
    std::string readings =
        "CREATE TABLE [Readings Data Table] (ID LONG,HeaderID LONG,ReadingID LONG,BlockNumber LONG,"
        "FieldMask TEXT(4),ReadingDateTime DATETIME,SurveyLine TEXT(32),TransmitterCurrent SINGLE,"
        "ReadingVoltage SINGLE,NumberCycles LONG,BaseFrequency SINGLE,C1 DOUBLE,C2 DOUBLE,P1 DOUBLE,P2 DOUBLE,"
        "PlotPoint DOUBLE,ReadingSense LONG,NLevel LONG,ContactResistance SINGLE,ApparentResistivity SINGLE,"
        "SelfPotential SINGLE,ReadingChannel LONG,ReadingDataType TEXT(10),Gain LONG,ResolutionBits LONG,"
        "Attenuator TEXT(4),Filter TEXT(32),SoftwareVersion TEXT(16),PrimaryVoltage SINGLE";
    if (gradient) readings += ",BaseLine DOUBLE,TransmitterLine DOUBLE";
    db.execute(readings + ")");
    db.execute("CREATE INDEX [IDIdx] ON [Readings Data Table] (ID)");
    db.execute("CREATE INDEX [SurveyLineIdx] ON [Readings Data Table] (SurveyLine)");
    db.execute(
        "CREATE TABLE [Survey Header] (ID LONG,KorvelVersion TEXT(16),SurveyContact TEXT(64),"
        "SurveyReportNumber TEXT(64),SurveyContractor TEXT(64),SurveyCost LONG,SurveyCostCode TEXT(16),"
        "SurveyDays LONG,SurveyHours LONG,SurveyStart DATETIME,SurveyFinish DATETIME,SurveyGenerator TEXT(16),"
        "SurveyJobNumber TEXT(10),SurveyLineNumber TEXT(255),SurveyMapSheets TEXT(32),SurveyName TEXT(80),"
        "SurveyOperatorName TEXT(80),SurveyProductionCost LONG,SurveyProductionRate LONG,"
        "SurveyArrayType TEXT(64),SurveyDataType TEXT(32),SurveyDownhole LONG,aSpacing SINGLE,"
        "SurveyPlotPointMethod TEXT(64),SurveyTxModel TEXT(32),SurveyTxSerial TEXT(32),SurveyRxModel TEXT(32),"
        "SurveyRxSerial TEXT(32),SurveyMapProjection TEXT(20),SurveyHemisphere TEXT(20),SurveyMapDatum TEXT(20),"
        "SurveySpheroid TEXT(20),GridAzimuth SINGLE,LocalXorigin SINGLE,LocalYorigin SINGLE,MapXorigin DOUBLE,"
        "MapYorigin DOUBLE,MapZoneNumber LONG,SurveyElevation SINGLE,SurveyTopoComment TEXT(64))");
    db.execute("CREATE TABLE [Survey Comments] (ID LONG,SurveyComments TEXT(255))");
    db.execute(
        "CREATE TABLE [Mask Flag Table] (ID LONG,FieldMask TEXT(4),SurveyLine TEXT(32),PlotPoint DOUBLE,"
        "NLevel LONG,Mask_A TEXT(4),Mask_B TEXT(4),Mask_C TEXT(4),Mask_D TEXT(4),Mask_U TEXT(4),Mask_UA TEXT(4),"
        "Mask_UB TEXT(4),Mask_UC TEXT(4),Mask_UD TEXT(4))");
    db.execute("CREATE UNIQUE INDEX [Mask Flag Index] ON [Mask Flag Table](ID) WITH PRIMARY");
    db.execute("CREATE TABLE [Topo Table] (ID LONG,LocalEasting TEXT(16),LocalNorthing TEXT(16),Elevation TEXT(16))");
    db.execute(
        "CREATE TABLE [Processing Details] (ID LONG,Operation TEXT(80),Parameter_1 TEXT(32),Parameter_2 TEXT(32),"
        "Parameter_3 TEXT(32),Parameter_4 TEXT(32),Parameter_5 TEXT(32),Parameter_6 TEXT(32),"
        "Parameter_7 TEXT(32),Parameter_8 TEXT(32),ProcessingDateTime DATETIME)");
}

// A new database file with the survey tables; the file is removed first.
inline std::string fresh_survey_file(const std::string& name, Database& db, bool gradient = false) {
    // One name per process: several checkouts run their tests at once.
    const auto path =
        (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
    std::filesystem::remove(path);
    db.create(path);
    create_survey_tables(db, gradient);
    return path;
}

}  // namespace korvel::testing
