#pragma once
// Drives the program's own windows in Qt tests: finds controls by name on the
// main window or the survey header form, and fills the header form for a new
// survey the way a user would.

#include "database/engine.h"
#include "database/schema.h"
#include "database/ui/survey_form.h"
#include "app/application.h"
#include "shell/ui/main_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QtTest>

namespace korvel::testing {

template <class T>
T* main_control(ui::Application& app, const char* name) {
    T* w = app.main_form().findChild<T*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
}

template <class T>
T* survey_form_control(ui::Application& app, const char* name) {
    auto* form = app.main_form().findChild<ui::SurveyForm*>("Form_survey");
    if (!form) qFatal("no header form");
    T* w = form->findChild<T*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
}

inline void click_survey_form(ui::Application& app, const char* name) {
    QTest::mouseClick(survey_form_control<QPushButton>(app, name), Qt::LeftButton);
}

// The header of a new time-domain IPR-12 survey "Hill" with a = 25 m, stored
// to its header file and accepted; an empty array type keeps the form's own.
inline void fill_new_survey_header(ui::Application& app, const QString& array_type = {},
                                   const QString& receiver = {}) {
    click_survey_form(app, "Command_newheader");
    survey_form_control<QLineEdit>(app, "Text_projectname")->setText("Hill");
    QTest::keyClicks(survey_form_control<QLineEdit>(app, "Text_aspacing"), "25");
    survey_form_control<QComboBox>(app, "Combo_surveymode")->setCurrentIndex(0);
    survey_form_control<QComboBox>(app, "Combo_receiver")->setCurrentIndex(0);
    if (!receiver.isEmpty()) survey_form_control<QComboBox>(app, "Combo_receiver")->setCurrentText(receiver);
    if (!array_type.isEmpty())
        survey_form_control<QComboBox>(app, "Combo_arraytype")->setCurrentText(array_type);
    click_survey_form(app, "Command_done");
    click_survey_form(app, "Command_storeheader");
    click_survey_form(app, "Command_startdone");
}

// A small survey file as File > Open finds it: complex resistivity over a
// gradient array, read with a GDP-32, no lines yet.
inline void write_gradient_survey(const std::string& path) {
    create_database_tables(path, "Gradient Array");
    Database db;
    db.open(path);
    add_data_type_columns(db, "Complex Resistivity", "Gradient Array");
    db.execute("INSERT INTO [Survey Header] (ID, KorvelVersion, SurveyDataType, "
               "SurveyArrayType, SurveyRxModel) VALUES (1, 'V4.01', 'Complex Resistivity', "
               "'Gradient Array', 'GDP-32')");
}

}  // namespace korvel::testing
