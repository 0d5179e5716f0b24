/*
 * Holds the release history as a fixed list of headings, each with its notes, and joins it into
 * one text. The list's order, newest first, is the order in which the text shows it.
 */
#include "shell/release_notes.h"

namespace korvel {

// A function-local static, built once on the first call; the reference returned stays valid for
// the rest of the run.
const std::vector<ReleaseNote>& release_notes() {
    // Each entry is a heading and its notes, in display order. Some older headings carry no date
    // after the colon.
    static const std::vector<ReleaseNote> notes = {
        {"Version 3.17: 8/4/2004",
         {"Coordinate scaling on input now also works for GDP-32 files with the newer header layout"}},
        {"Version 3.16: 18/6/2003",
         {"GDP-32 files written with the newer header layout can now be imported"}},
        {"Version 3.15: 1/10/2002",
         {"Pole-dipole plot points can follow either the Geosoft or the Zonge convention"}},
        {"Version 3.14: 17/1/2002",
         {"Survey lines can be deleted from the database through the Database menu",
          "Baseline values can be copied into the survey line column of older databases"}},
        {"Version 3.13: 12/11/2001",
         {"Duplicate readings can be removed from a database in one step",
          "The import asks once for each duplicate block instead of for every reading",
          "Contact resistance is shown in kilo-ohm throughout",
          "Threshold files remember the time channel they were made for"}},
        {"Version 3.12: 8/11/2001",
         {"Statistics can be restricted to chosen survey lines and reading dates",
          "Data sections can be restricted to chosen blocks and dates",
          "Colour sections show a histogram of the class limits",
          "The repeat editor shows the readings of a station side by side",
          "User overrides of mask codes can be cleared for the whole database",
          "Apparent resistivity thresholds can be overridden station by station",
          "The output variable list can be saved to a file and read back",
          "XYZ output can take the station positions from imported locations",
          "Printing uses the printer chosen in Print Setup"}},
        {"Version 3.11: 25/9/2001",
         {"The time channel used for thresholds can be chosen from the Thresholds menu"}},
        {"Version 3.10: 21/8/2001",
         {"RIP surveys with transmitter and receiver location files can be imported",
          "Station ID is offered as an output variable for RIP surveys",
          "Reading polarity can be flipped for RIP surveys",
          "UBC observation files can carry an uncertainty per reading"}},
        {"Version 3.09: 31/7/2001", {"Huntec Mk IV files are read with their own header layout"}},
        {"Version 3.08: 16/7/2001",
         {"Gradient-array electrode positions can be edited on a site map",
          "Station locations can be imported and transformed between local and map grids"}},
        {"Version 3.05: 19/6/2001", {"Zonge average files can be written as output"}},
        {"Version 3.04: 22/11/99",
         {"Archive files can be written and read back to rebuild a database",
          "The survey header can be stored in and read from a header file"}},
        {"Version 3.03: 30/6/99",
         {"Phase flips in complex resistivity data can be removed",
          "Decoupled phase can be computed by the Coggon method"}},
        {"Version 3.02: 18/3/99",
         {"A processing log records every change made to the data in the database",
          "The processing log can be shown from the Database menu"}},
        {"Version 2.11: 16/11/98", {"Geosoft DAT files can be imported"}},
        {"Version 2.10: 8/10/98",
         {"Preferences are kept between runs in a preferences file",
          "The four most recently used databases are listed in the File menu"}},
        {"Version 2.09: 2/7/98",
         {"Repeat readings can be shown as graphs of each variable",
          "Plot axis limits can be fixed or scaled automatically"}},
        {"Version 2.08: 18/6/98", {"ELREC IP-6 binary files can be imported"}},
        {"Version 2.07: 11/6/98", {"Geoterrex files can be imported"}},
        {"Version 2.06: 5/6/98",
         {"Time windows can be edited after import and chargeabilities recalculated",
          "A user window chargeability Mu is computed from chosen window limits"}},
        {"Version 2.03: 3/12/97", {"Apparent resistivity can be recalculated after a change of geometry"}},
        {"Version 2.02: 27/11/97", {"Geosoft output files can be written"}},
        {"Version 2.01: 24/10/97",
         {"GDP-16 and GDP-32 raw files can be imported",
          "Complex resistivity data are handled beside time-domain data"}},
        {"Version 1.53: 12/6/97",
         {"Type B thresholds check the spread of readings at each station",
          "Threshold sets can be written to and read from threshold files",
          "Mask flags are regenerated only when thresholds or data have changed"}},
        {"Version 1.52:",
         {"Survey statistics show the mean, median and spread of each variable",
          "Data sections can be shown for each survey line",
          "Readings that fail a threshold are marked in the sections"}},
        {"Version 1.51:",
         {"ELREC 6 text files can be imported",
          "The a spacing of a file can be overridden at import"}},
        {"Version 1.5:", {"XYZ output files can be written with a chosen list of variables"}},
        {"Version 1.49:",
         {"Total chargeability can be computed as a weighted average or a simple sum of the windows",
          "IPR-12 dump files are imported into a survey database"}},
    };
    return notes;
}

// Each heading is followed by a blank line and its notes one per line; the last note adds a second
// CR LF, which separates versions. Two notes A and B give "H\r\n\r\nA\r\nB\r\n\r\n". A heading
// with no notes gets only its blank line.
std::string release_notes_text() {
    std::string text;
    for (const auto& version : release_notes()) {
        text += version.heading + "\r\n\r\n";
        for (std::size_t i = 0; i < version.notes.size(); ++i)
            text += version.notes[i] + (i + 1 < version.notes.size() ? "\r\n" : "\r\n\r\n");
    }
    return text;
}

}  // namespace korvel
