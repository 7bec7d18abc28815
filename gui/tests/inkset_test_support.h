#pragma once
// Support for the tests of the ink-set windows: a started application base
// (the real registry and libraries, the build's data folder, a scratch
// user data folder) with the system's sRGB and Gray profiles added to its
// profile library, and fake views of the editor and the ink-set page that
// drive the real presenters.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <utility>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include "config/inkset.h"
#include "config/profile.h"
#include "gui/configdialogs/inkset_editor_presenter.h"
#include "gui/configdialogs/inkset_entry_model.h"
#include "gui/configdialogs/inkset_page_presenter.h"
#include "gui/configdialogs/inkset_services.h"
#include "recording_app_base.h"
#include "run_test_in_child.h"

namespace InkSetTest {

using namespace Velbrook;

// A CMYK output profile of its own: the build's Lumafil profile under
// another description (so another digest), written to `file`.
inline bool WriteCMYKProfile(const std::string& dataFolder, const std::string& description, const std::string& file)
{
    const std::string source = dataFolder + "/profiles/Lumafil.icc";
    cmsHPROFILE h = cmsOpenProfileFromFile(source.c_str(), "r");
    if (!h)
        return false;
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description.c_str());
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    const bool saved = cmsSaveProfileToFile(h, file.c_str());
    cmsCloseProfile(h);
    return saved;
}

// A linearisation curve file of its own.
inline void WriteCurve(const std::string& name, int limit, const std::string& file)
{
    std::ostringstream out;
    out << "%% Velbrook Color Transfer file\n%% Version 1.0\n%% Name " << name << "\n/Ctransarray [";
    for (int i = 0; i < 256; ++i)
        out << (i ? " " : "") << (i * limit / 255);
    out << "] def\n";
    std::ofstream(file, std::ios::binary) << out.str();
}

using TestChild::RunTestInChild;

// The application base, started on a copy of the build's data folder with
// a fresh user data folder.
struct StartedBase {
    std::string dir, data, user;
    RecordingAppBase base;
    bool started = false;
    std::shared_ptr<InkSetServices> services;
    Color::ProfilePtr systemRGB, systemGray;   // never offered by the pages

    explicit StartedBase(const std::string& name, const std::string& userFolder = std::string())
    {
        dir = CopyDataFolder(name);
        data = dir + "/data";
        user = userFolder.empty() ? dir + "/user" : userFolder;
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        started = StartBase(base, data, user);
        services = MakeInkSetServices(base);
        // No printer list (its first use would start the discovery thread):
        // a test that needs printers gives its own.
        services->printers = nullptr;
        systemRGB = AddSystemProfile("/usr/share/color/icc/sRGB.icc");
        systemGray = AddSystemProfile("/usr/share/color/icc/Gray.icc");
    }

    Color::ProfilePtr AddSystemProfile(const std::string& file)
    {
        Color::ProfilePtr profile;
        Color::Profile::LoadFile(file, profile);
        if (profile)
            base.GetLibraries().profiles.Add(profile);
        return profile;
    }

    Color::ProfilePtr Profile(const std::string& name) const
    {
        Color::ProfilePtr profile;
        Color::Profile::FindByName(name, profile);
        return profile;
    }
    CurveInfoPtr Curve(const std::string& name) const
    {
        CurveInfoPtr curve;
        CurveInfo::FindByName(name, curve);
        return curve;
    }
    static Printer::InkSetPtr Registered(const std::string& name)
    {
        Printer::InkSetPtr inkSet;
        Printer::InkSet::FindByName(name, inkSet);
        return inkSet;
    }
};

// The editor's window: a book of pages whose controls are plain records.
class FakeEditorView : public InkSetEditorView {
public:
    struct Page {
        std::string title;
        std::shared_ptr<InkSetEntryModel> model;
        InkSetEntryControls controls;
    };

    std::unique_ptr<InkSetEditorPresenter> presenter;
    std::string name, description;
    int modelSelection = 0;
    bool addEnabled = false, removeEnabled = false, modelFocused = false;
    std::vector<Page> pages;
    int selected = 0;
    std::vector<std::string> errors, warnings;
    // The quality dialog: what it offered, and the answer (a shown name;
    // empty: Cancel).
    std::vector<std::vector<std::string>> offered;
    std::string qualityAnswer;
    std::vector<std::string> removeQuestions;
    bool removeAnswer = true;
    int failStoreOf = -1;

    // As the dialog is created: the presenter with its ink set and working
    // copy, the model list, and the book with its "default" page.
    FakeEditorView(std::shared_ptr<const InkSetServices> services, const Printer::InkSetPtr& inkSet,
                   const std::shared_ptr<IndexedClassBase::Instances>& copy)
    {
        presenter.reset(new InkSetEditorPresenter(services, *this));
        presenter->SetInkSet(inkSet);
        presenter->SetWorkingCopy(copy);
        AddEntryPage("", "default");
        selected = 0;
    }

    // As ShowModal: TransferDataToWindow, then the test acts, then OK.
    bool Show() { return presenter->ShowInkSet(); }
    bool Ok() { return presenter->TakeValues(); }

    Page& PageAt(int page) { return pages.at(std::size_t(page)); }
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const Page& page : pages)
            titles.push_back(page.title);
        return titles;
    }
    void ChooseModel(int item)
    {
        modelSelection = item;
        presenter->OnModelSelected(item);
    }
    // The item of a model's display name (-1 when not listed).
    int ItemOf(const std::string& displayName) const
    {
        const std::vector<std::string> labels = presenter->ModelLabels();
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (labels[i] == displayName)
                return static_cast<int>(i) + 1;
        return -1;
    }

    std::string GetNameText() const override { return name; }
    void SetNameText(const std::string& text) override { name = text; }
    std::string GetDescriptionText() const override { return description; }
    void SetDescriptionText(const std::string& text) override { description = text; }
    int GetModelSelection() const override { return modelSelection; }
    void SetModelSelection(int item) override { modelSelection = item; }
    void FocusModel() override { modelFocused = true; }
    void EnableAddException(bool enable) override { addEnabled = enable; }
    void EnableRemoveException(bool enable) override { removeEnabled = enable; }
    int GetPageCount() const override { return static_cast<int>(pages.size()); }
    int GetSelectedPage() const override { return pages.empty() ? -1 : selected; }
    void SelectPage(int page) override { selected = page; }
    std::string GetPageTitle(int page) const override { return pages.at(std::size_t(page)).title; }
    bool AddEntryPage(const std::string& quality, const std::string& title) override
    {
        const InkSetServices* s = presenter->GetServices().get();
        Page page;
        page.title = title;
        page.model = std::make_shared<InkSetEntryModel>(s ? s->profiles : nullptr, s ? s->curves : nullptr);
        page.model->SetEntry(presenter->StartingEntry(quality));
        pages.push_back(page);
        return ShowPage(GetPageCount() - 1);
    }
    void DeletePage(int page) override
    {
        pages.erase(pages.begin() + page);
        if (selected >= GetPageCount())
            selected = GetPageCount() - 1;
    }
    InkSetEntryModel* GetPageModel(int page) override
    {
        return page >= 0 && page < GetPageCount() ? pages[std::size_t(page)].model.get() : nullptr;
    }
    bool ShowPage(int page) override
    {
        Page& p = PageAt(page);
        p.model->ShowEntry(p.controls);
        return true;
    }
    bool StorePage(int page) override
    {
        if (page == failStoreOf)
            return false;
        Page& p = PageAt(page);
        p.model->StoreControls(p.controls);
        return true;
    }
    bool ChooseQuality(const std::vector<std::string>& shown, int& chosen) override
    {
        offered.push_back(shown);
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i] == qualityAnswer) {
                chosen = static_cast<int>(i);
                return true;
            }
        return false;
    }
    bool ConfirmRemove(const std::string& message, const std::string&) override
    {
        removeQuestions.push_back(message);
        return removeAnswer;
    }
    void LogError(const std::string& message) override { errors.push_back(message); }
    void LogWarning(const std::string& message) override { warnings.push_back(message); }
};

// The ink-set page's window. The editor runs on the real presenter through
// a fake editor view; `edit` plays the operator in it and answers whether
// the operator pressed OK (the result then is TakeValues', as a refused OK
// keeps the dialog open and the script may then cancel).
class FakePageView : public InkSetPageView {
public:
    std::shared_ptr<const InkSetServices> services;
    std::unique_ptr<InkSetPagePresenter> presenter;
    std::vector<InkSetRow> rows;
    int refills = 0;
    int currentRow = -1;
    std::vector<int> selectedRows;
    std::function<bool(FakeEditorView&)> edit;
    int editorsRun = 0;
    bool deleteAnswer = true;
    int deleteQuestions = 0;
    std::vector<std::string> printersNamed;   // by the last delete question
    std::vector<std::string> exportAnswers, importAnswers;   // consumed in order; none left: Cancel
    int exportDialogs = 0, importDialogs = 0, readErrors = 0;
    std::vector<std::string> errors;

    explicit FakePageView(std::shared_ptr<const InkSetServices> s) : services(std::move(s))
    {
        presenter.reset(new InkSetPagePresenter(services, *this));
        presenter->TakeCopy();
        presenter->Refill();
    }

    // The row showing an ink set of that name; -1 when none.
    int RowOf(const std::string& name) const
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].cells[0] == name)
                return static_cast<int>(i);
        return -1;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const InkSetRow& row : rows)
            names.push_back(row.cells[0]);
        return names;
    }
    void Select(std::vector<int> selection)
    {
        selectedRows = selection;
        currentRow = selection.empty() ? -1 : selection.back();
    }

    void ShowRows(const std::vector<InkSetRow>& r) override
    {
        rows = r;
        ++refills;
    }
    int GetCurrentRow() const override { return currentRow; }
    std::vector<int> GetSelectedRows() const override { return selectedRows; }
    bool RunEditor(const Printer::InkSetPtr& inkSet,
                   const std::shared_ptr<IndexedClassBase::Instances>& copy) override
    {
        ++editorsRun;
        FakeEditorView editor(services, inkSet, copy);
        if (!editor.Show())
            return false;
        return edit && edit(editor);
    }
    bool ConfirmDelete(const std::vector<std::string>& printers) override
    {
        ++deleteQuestions;
        printersNamed = printers;
        return deleteAnswer;
    }
    bool ChooseExportFile(std::string& path) override
    {
        ++exportDialogs;
        if (exportAnswers.empty())
            return false;
        path = exportAnswers.front();
        exportAnswers.erase(exportAnswers.begin());
        return true;
    }
    bool ChooseImportFile(std::string& path) override
    {
        ++importDialogs;
        if (importAnswers.empty())
            return false;
        path = importAnswers.front();
        importAnswers.erase(importAnswers.begin());
        return true;
    }
    void ShowReadError() override { ++readErrors; }
    void LogError(const std::string& message) override { errors.push_back(message); }
};

} // namespace InkSetTest
