#pragma once
// The rules of the "GEOSOFT Data Definitions" form: the base-frequency
// frame of complex-resistivity data, the definitions grid with its
// editable Scale and Database Name cells, and the definitions file the
// form saves and loads. The form only shows this state and passes on what
// the user types.

#include "import/geosoft_format.h"

#include <string>
#include <vector>

namespace korvel {

class Interaction;

class GeosoftDefinitionsEditor {
public:
    GeosoftDefinitionsEditor(std::vector<GeosoftDefinition> definitions, bool time_domain);

    bool time_domain() const { return time_domain_; }

    // Complex resistivity: the frame "Please define the base frequency and
    // the number of harmonics for this dataset" comes first.
    bool frequency_frame_first() const { return !time_domain_; }
    std::string base_frequency_text = "0.125";
    std::string harmonics_text = "5";
    // "Next": checks both boxes (the first failure shown, false returned).
    bool next(Interaction& ui);
    double base_frequency() const { return base_frequency_; }
    bool frequency_given() const { return frequency_given_; }
    int harmonics() const { return harmonics_; }

    // The grid.
    static const std::vector<std::string>& column_captions();
    int row_count() const { return static_cast<int>(definitions_.size()); }
    std::string cell_text(int row, int column) const;
    const std::vector<std::string>& database_names() const { return geosoft_database_names(time_domain_); }
    // Leaving the Scale editor: an empty or non-numeric text shows "Data
    // scale is invalid" and keeps the old scale (false).
    bool commit_scale(Interaction& ui, int row, const std::string& text);
    // Choosing an entry of the Database Name list.
    void set_target(int row, int position);

    // The definitions file: saving writes every row; loading gives the rows
    // it names their scale and target (its message shown on a failure).
    bool save(Interaction& ui, const std::string& path) const;
    bool load(Interaction& ui, const std::string& path);

    const std::vector<GeosoftDefinition>& definitions() const { return definitions_; }

private:
    std::vector<GeosoftDefinition> definitions_;
    bool time_domain_;
    double base_frequency_ = 0.125;
    int harmonics_ = 5;
    bool frequency_given_ = false;
};

}  // namespace korvel
