/*
 * Checks which languages the translation helper offers, how it names them and how it remembers the
 * user's choice. MakeCatalog builds real gettext catalogs in a temporary folder, and the helper is
 * then pointed at that folder before it lists or loads anything. The choice travels from one
 * helper object to the next through the global config, so the order of the blocks in the second
 * test matters.
 */
#include <cstdlib>
#include <fstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/config.h>
#include <wx/intl.h>

#include "gui_support.h"
#include "widgets/settings.h"
#include "widgets/translation_helper.h"

// This file's own names: test files are compiled together in batches.
namespace translation_test {

using namespace Velbrook;

namespace {

// Compiles a catalog "<dir>/<lang>/LC_MESSAGES/<domain>.mo" with msgfmt.
bool MakeCatalog(const std::string& dir, const std::string& lang, const std::string& domain,
                 const std::string& msgid, const std::string& msgstr)
{
    const std::string folder = dir + "/" + lang + "/LC_MESSAGES";
    boost::filesystem::create_directories(folder);
    const std::string po = folder + "/" + domain + ".po";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before msgfmt reads it. The entry with the empty msgid is the catalog header and declares
    // UTF-8. Texts go in unescaped, so they must not hold quotes or backslashes.
    std::ofstream(po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                      << "msgid \"" << msgid << "\"\nmsgstr \"" << msgstr << "\"\n";
    std::string output;
    return WidgetsTest::RunProgram("/usr/bin/msgfmt", {"-o", folder + "/" + domain + ".mo", po}, output) == 0;
}

} // namespace

TEST(TranslationHelper, WithoutLangFolderOnlyUsEnglish)
{
    REQUIRE_DISPLAY();
    WidgetsTest::UsePrivateConfig("translation-none");
    wxTranslationHelper helper(*wxTheApp);
    // The "lang" folder inside the temporary one is never created, so US English is the only
    // language left to offer.
    helper.SetLangDirectory(wxString::FromUTF8(WidgetsTest::MakeTempDir("no-lang") + "/lang"));
    wxArrayLong ids;
    wxArrayString descriptions, names;
    helper.GetInstalledLanguages(ids, descriptions, wxEmptyString, names);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], wxLANGUAGE_ENGLISH_US);
    EXPECT_FALSE(helper.Load());
}

TEST(TranslationHelper, PtCatalogNamesPtBrAndChoiceIsKept)
{
    REQUIRE_DISPLAY();
    WidgetsTest::UsePrivateConfig("translation-pt");
    const std::string lang = WidgetsTest::MakeTempDir("lang") + "/lang";
    // The catalogs are named after the application, since that is the domain in which the helper
    // looks for them.
    const std::string domain(wxTheApp->GetAppName().utf8_str().data());
    ASSERT_TRUE(MakeCatalog(lang, "pt", domain, "Language", "Idioma"));
    ASSERT_TRUE(MakeCatalog(lang, "pt_BR", domain, "Other", "Outro"));
    ASSERT_TRUE(MakeCatalog(lang, "de", domain, "Language", "Sprache"));
    {
        wxTranslationHelper helper(*wxTheApp);
        helper.SetLangDirectory(wxString::FromUTF8(lang));
        wxArrayLong ids;
        wxArrayString descriptions, names;
        helper.GetInstalledLanguages(ids, descriptions, "Language", names);
        // US English needs no catalog and comes first; pt, pt_BR and de make up the other three.
        ASSERT_EQ(ids.size(), 4u);
        EXPECT_EQ(ids[0], wxLANGUAGE_ENGLISH_US);
        const int br = ids.Index(wxLANGUAGE_PORTUGUESE_BRAZILIAN);
        ASSERT_NE(br, wxNOT_FOUND);
        // pt_BR's own catalog lacks the text: its name comes from pt's.
        EXPECT_EQ(names[br], "Idioma");
        EXPECT_EQ(names[ids.Index(wxLANGUAGE_GERMAN)], "Sprache");

        helper.SetLocale(wxLANGUAGE_GERMAN);
        EXPECT_EQ(helper.GetLanguage(), wxLANGUAGE_GERMAN);
        EXPECT_EQ(wxGetTranslation("Language"), "Sprache");
        helper.Save();
    }
    long stored = 0;
    GetGlobalConfig()->Read("/wxTranslationLanguage", &stored);
    EXPECT_EQ(stored, wxLANGUAGE_GERMAN);
    {
        wxTranslationHelper helper(*wxTheApp);
        helper.SetLangDirectory(wxString::FromUTF8(lang));
        // A new helper has no language of its own, so German can only come from the value stored
        // by the block above.
        EXPECT_TRUE(helper.Load());
        EXPECT_EQ(helper.GetLanguage(), wxLANGUAGE_GERMAN);
        helper.Save(true);
    }
    // The destructor saved the locale again; a reset written last wins.
    {
        wxTranslationHelper helper(*wxTheApp);
        helper.Save(true);
        // The value is read while the helper still exists, before its destructor can write to the
        // config.
        GetGlobalConfig()->Read("/wxTranslationLanguage", &stored);
        EXPECT_EQ(stored, wxLANGUAGE_UNKNOWN);
    }
    ResetGlobalConfig();
}

TEST(TranslationHelper, InitialSelection)
{
    wxArrayLong ids;
    ids.Add(wxLANGUAGE_ENGLISH_US);
    ids.Add(wxLANGUAGE_GERMAN);
    EXPECT_EQ(wxTranslationHelper::InitialSelection(ids, wxLANGUAGE_GERMAN), 1);
    // A language missing from the list falls back to index 0, so the selection stays valid.
    EXPECT_EQ(wxTranslationHelper::InitialSelection(ids, wxLANGUAGE_FRENCH), 0);
}

} // namespace translation_test
