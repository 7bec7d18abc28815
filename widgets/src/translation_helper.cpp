/*
 * Keeps the program's interface language: finds the languages that have a catalog, lets the user
 * pick one, installs it as a wxLocale and remembers its wxWidgets language number in the
 * configuration. Load and AskUserForLanguage both end in SetLocale, which replaces the owned
 * locale; a null m_pLocale means that no language has been set yet. Save and Load share one key,
 * where wxLANGUAGE_UNKNOWN stands for no choice. The destructor saves the current language before
 * it drops the locale.
 */
#include "widgets/translation_helper.h"

#include <cstdlib>

#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include "platform/process.h"
#include "widgets/settings.h"
#include "widgets/wx_text.h"

namespace Velbrook {
namespace {

const wxString kLanguageKey = wxS("/wxTranslationLanguage");

// A non-empty TINTORA_LANG_DIR wins. Otherwise the directory is "lang" beside the executable:
// "/opt/app/bin/tool" gives "/opt/app/bin/lang", and a path without a slash gives "./lang".
wxString DefaultLangDirectory()
{
    const char* overridden = std::getenv("TINTORA_LANG_DIR");
    if (overridden && *overridden)
        return FileNameString(overridden);
    std::string exe = Platform::ExecutablePath();
    const std::size_t slash = exe.find_last_of('/');
    exe = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
    return FileNameString(exe + "/lang");
}

} // namespace

wxTranslationHelper::wxTranslationHelper(wxAppConsole& application, bool useApplicationStore)
    : m_App(application), m_strLangDir(DefaultLangDirectory()), m_bUseAppStore(useApplicationStore)
{
}

wxTranslationHelper::~wxTranslationHelper()
{
    // Must come before the delete, because GetLanguage reads the number from m_pLocale.
    Save(false);
    delete m_pLocale;
}

wxString wxTranslationHelper::CatalogName() const
{
    return m_App.GetAppName();
}

int wxTranslationHelper::GetLanguage() const
{
    return m_pLocale ? m_pLocale->GetLanguage() : wxLANGUAGE_UNKNOWN;
}

// Row i of the three arrays describes one language, so a language is added to all of them or to
// none. With a non-empty text, names receives the translation of that text in each language, or
// the description where there is none.
void wxTranslationHelper::GetInstalledLanguages(wxArrayLong& identifiers, wxArrayString& descriptions,
                                                const wxString& text, wxArrayString& names)
{
    identifiers.Clear();
    descriptions.Clear();
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(m_strLangDir);
    wxFileTranslationsLoader loader;
    wxArrayString available;
    {
        wxLogNull quiet;
        available = loader.GetAvailableTranslations(CatalogName());
    }
    // Sorted by language code, so the rows do not depend on the order in which the catalogs were
    // found.
    available.Sort();
    for (const wxString& canonical : available) {
        const wxLanguageInfo* info = wxLocale::FindLanguageInfo(canonical);
        if (!info)
            continue;
        if (!text.empty()) {
            wxLogNull quiet;
            // The language's own catalog, then that of the base language
            // ("pt" for "pt_BR") when the first does not translate the text.
            wxString translatedText;
            const wxString* translated = nullptr;
            // "pt_BR" is tried first and then "pt". For "de" both entries are "de", so the loop
            // ends after the first pass.
            for (const wxString& lang : {canonical, canonical.BeforeFirst('_')}) {
                // A separate translations object per pass leaves the translations the program is
                // using untouched.
                wxTranslations translations;
                translations.SetLanguage(lang);
                if (translations.AddCatalog(CatalogName())) {
                    const wxString* found = translations.GetTranslatedString(text, CatalogName());
                    if (found && *found != text) {
                        // Copied because found points into translations, which is destroyed at the
                        // end of this pass.
                        translatedText = *found;
                        translated = &translatedText;
                        break;
                    }
                }
                if (canonical.Find('_') == wxNOT_FOUND)
                    break;
            }
            if (translated && *translated != text)
                names.Add(*translated);
            else
                names.Add(info->Description);
        } else {
            names.Add(info->Description);
        }
        descriptions.Add(info->Description);
        identifiers.Add(info->Language);
    }
    // Inserted after the loop, so US English leads the list even when no catalog was found for it.
    // InitialSelection falls back to this row.
    if (const wxLanguageInfo* us = wxLocale::GetLanguageInfo(wxLANGUAGE_ENGLISH_US)) {
        identifiers.Insert(wxLANGUAGE_ENGLISH_US, 0);
        descriptions.Insert(us->Description, 0);
        names.Insert(us->Description, 0);
    }
}

int wxTranslationHelper::InitialSelection(const wxArrayLong& identifiers, int currentLanguage)
{
    const int index = identifiers.Index(currentLanguage);
    return index == wxNOT_FOUND ? 0 : index;
}

bool wxTranslationHelper::AskUserForLanguage(const wxString& caption, const wxString& message,
                                             const wxArrayLong& identifiers, const wxArrayString& names)
{
    // The chosen row number indexes identifiers while the user sees names, so the two must match
    // row by row.
    if (identifiers.size() != names.size()) {
        wxFAIL_MSG("Array of language names and identifiers should have the same size.");
        return false;
    }
    const int current = m_pLocale ? m_pLocale->GetLanguage() : wxLocale::GetSystemLanguage();
    const int initial = InitialSelection(identifiers, current);
    const int chosen = wxGetSingleChoiceIndex(message, caption, names, initial);
    if (chosen < 0)
        return false;
    // With a locale already set, picking the preselected row counts as no change. Without one, the
    // same pick still installs the language.
    if (m_pLocale && chosen == initial)
        return false;
    SetLocale(static_cast<int>(identifiers[chosen]));
    return true;
}

bool wxTranslationHelper::Load()
{
    // Stays unknown when there is no configuration or no stored key, and Load then returns false.
    long language = wxLANGUAGE_UNKNOWN;
    if (m_bUseAppStore) {
        if (wxConfigBase* config = GetGlobalConfig())
            config->Read(kLanguageKey, &language, static_cast<long>(wxLANGUAGE_UNKNOWN));
    } else {
        wxFileConfig config(CatalogName(), wxEmptyString, m_strConfigFile, wxEmptyString,
                            wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
        config.Read(kLanguageKey, &language, static_cast<long>(wxLANGUAGE_UNKNOWN));
    }
    if (language == wxLANGUAGE_UNKNOWN)
        return false;
    wxArrayLong identifiers;
    wxArrayString descriptions, names;
    GetInstalledLanguages(identifiers, descriptions, wxEmptyString, names);
    // A stored language is used only while it is still among the installed ones.
    if (identifiers.Index(language) == wxNOT_FOUND)
        return false;
    SetLocale(static_cast<int>(language));
    return true;
}

// With reset, wxLANGUAGE_UNKNOWN is stored, and the next Load then sets no language.
void wxTranslationHelper::Save(bool reset)
{
    const long language = reset ? static_cast<long>(wxLANGUAGE_UNKNOWN) : static_cast<long>(GetLanguage());
    if (m_bUseAppStore) {
        if (wxConfigBase* config = GetGlobalConfig()) {
            config->Write(kLanguageKey, language);
            FlushGlobalConfig();
        }
    } else {
        wxFileConfig config(CatalogName(), wxEmptyString, m_strConfigFile, wxEmptyString,
                            wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
        config.Write(kLanguageKey, language);
        config.Flush();
    }
}

void wxTranslationHelper::SetLocale(int language)
{
    // The old locale goes first: the wxLocale destructor restores what was in force before it,
    // which would undo a new locale that was already initialised.
    delete m_pLocale;
    m_pLocale = new wxLocale;
    bool ok;
    {
        wxLogNull quiet;
        ok = m_pLocale->Init(language, wxLOCALE_LOAD_DEFAULT);
    }
    // Not fatal: the catalogs below are still added when the system lacks this locale.
    if (!ok)
        wxLogDebug("wxTranslationHelper: the system cannot set the locale of language %d", language);
    // The prefixes must be known before AddCatalog searches them.
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(m_strLangDir);
    if (!m_strSearchPrefix.empty())
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(m_strSearchPrefix);
    wxLogDebug("wxTranslationHelper: Path Prefix = \"%s\"", m_strSearchPrefix);
    {
        wxLogNull quiet;
        m_pLocale->AddCatalog(CatalogName());
        for (const wxString& extra : m_ExtraCatalogs)
            m_pLocale->AddCatalog(extra);
    }
    wxLogDebug("wxTranslationHelper: Catalog Name = \"%s\"", CatalogName());
}

} // namespace Velbrook
