#pragma once
// wxTranslationHelper: the language of the user interface.
//
// Lists the languages whose message catalogs (named after the application)
// are installed in the "lang" folder beside the program (the environment
// variable TINTORA_LANG_DIR or SetLangDirectory names another folder),
// always offering US English first; applies a choice by creating the
// toolkit's locale with the program's catalogs; keeps the choice in the
// configuration under "wxTranslationLanguage" (1: none chosen).
//
// A locale that the system cannot set still becomes the locale (texts then
// come from the catalogs only); the failure is logged at debug level,
// never shown.
//
// Threads: main thread only.

#include <string>

#include <wx/arrstr.h>
#include <wx/dynarray.h>
#include <wx/string.h>

class wxAppConsole;
class wxLocale;

namespace Velbrook {

class wxTranslationHelper {
public:
    wxTranslationHelper(wxAppConsole& application, bool useApplicationStore = true);
    ~wxTranslationHelper();
    wxTranslationHelper(const wxTranslationHelper&) = delete;
    wxTranslationHelper& operator=(const wxTranslationHelper&) = delete;

    wxLocale* GetLocale() const { return m_pLocale; }

    void GetInstalledLanguages(wxArrayLong& identifiers, wxArrayString& descriptions,
                               const wxString& text, wxArrayString& names);
    bool AskUserForLanguage(const wxString& caption, const wxString& message, const wxArrayLong& identifiers,
                            const wxArrayString& names);
    bool Load();
    void Save(bool reset = false);
    void SetLocale(int language);

    // The language of the current locale, 1 (unknown) when none.
    int GetLanguage() const;

    void SetSearchPrefix(const wxString& prefix) { m_strSearchPrefix = prefix; }
    void SetConfigFileName(const wxString& file) { m_strConfigFile = file; }
    void AddExtraCatalog(const wxString& name) { m_ExtraCatalogs.Add(name); }
    void SetLangDirectory(const wxString& folder) { m_strLangDir = folder; }
    const wxString& GetLangDirectory() const { return m_strLangDir; }

    // The selection AskUserForLanguage starts from (plain part).
    static int InitialSelection(const wxArrayLong& identifiers, int currentLanguage);

private:
    wxString CatalogName() const;

    wxAppConsole& m_App;
    wxString m_strSearchPrefix;
    wxString m_strConfigFile;
    wxString m_strLangDir;
    wxLocale* m_pLocale = nullptr;
    bool m_bUseAppStore;
    wxArrayString m_ExtraCatalogs;
};

} // namespace Velbrook
