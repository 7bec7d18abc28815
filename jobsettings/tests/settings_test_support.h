#pragma once
// Helpers shared by the settings record tests: a temporary folder, exact
// comparisons of quantities and every field of a job settings record, and
// reading an XML file with a real parser.

#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "jobsettings/job_settings.h"

namespace SettingsTest {

namespace fs = boost::filesystem;

// A fresh folder below the temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const fs::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// Value and unit exactly.
void ExpectSameQuantity(const Velbrook::Quantity& a, const Velbrook::Quantity& b, const char* what);
void ExpectSameDimension(const Velbrook::Dimension& a, const Velbrook::Dimension& b, const char* what);
// Every archived field exactly (ProgramVersion too unless told otherwise).
void ExpectSameFields(const Velbrook::ZentroJobSettings& a, const Velbrook::ZentroJobSettings& b,
                      bool compareVersion = true);

// A record with every field away from its default.
Velbrook::ZentroJobSettings NonDefaultSettings();

// Parses an XML file (throws on malformed XML).
boost::property_tree::ptree ReadXml(const std::string& file);
// The names of an element's child elements, in order ("<xmlattr>" left out).
std::vector<std::string> ChildNames(const boost::property_tree::ptree& element);

// Where the hand-written fixtures are.
fs::path FixtureFolder();

} // namespace SettingsTest
