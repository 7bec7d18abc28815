#pragma once
// The Feedwell folder editor without its window: what the editor shows of a
// folder's settings record, which printers its Destination list starts
// with, what a chosen destination binds, and the checks of "&OK" that fill
// the record part by part (name, printer, input folder, result folders,
// template, positioning), each refusal answering its message and the
// control to focus.
//
// The form holds the controls' values as texts and numbers: folders as the
// pickers show them (without a trailing separator), the handling and
// positioning values of the selected items (-1: none), the destination as
// the instance number its item carries (-1: none). Folders are stored
// absolute and ending in "/".
//
// Faults of the original design mended here: the destination is found by
// the printer's instance number (never by its nickname, which two printers
// may share), and two input folders are the same when they resolve to the
// same folder (links and ".." included), not only when their texts match.
//
// Threads: main thread (it reads the Feedwell folder store).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobsettings/qvhf_config.h"
#include "printers/printer_info.h"

namespace Velbrook {

struct FolderForm {
    std::string name;
    std::string inputFolder;
    std::string successFolder;
    std::string errorFolder;
    std::string outputFolder;
    int successHandling = -1;   // 1 move, 0 delete, -1 no item selected
    int errorHandling = -1;
    std::string templateFile;
    int positioning = -1;       // QVHFConfig::Positioning, -1 none
    std::int32_t destination = -1;   // the selected item's instance number
};

enum class FolderControl { None, Name, Input, Success, Error, Output, Template };

class FolderEditorPresenter {
public:
    using Translate = std::function<std::string(const std::string&)>;
    struct Item {
        std::string text;
        std::int32_t instance;
    };
    struct Refusal {
        std::string message;
        FolderControl focus = FolderControl::None;
    };

    // `record` is edited (a copy); `original` is the folder's entry in the
    // store for an edit (its name and input folder do not count as taken),
    // null for a new folder; `printers` the editor's snapshot of the
    // printer list.
    FolderEditorPresenter(const QVHFConfig& record, const QVHFConfig* original,
                          std::shared_ptr<const Printer::Info::Map> printers, Translate translate = {});

    // The Destination items at build time: enabled, supported printers,
    // those that are no file printers in list order, then the file
    // printers in list order.
    std::vector<Item> DestinationItems() const;

    // What the controls show of the record. `successHandling` and
    // `errorHandling` are -1 when the record has no handling for that role
    // (the choice keeps its item); `destination` is the instance number of
    // the stored printer when the snapshot has it (-1 otherwise).
    FolderForm Show() const;

    // A destination item was chosen (-1: the selection was cleared): binds
    // that printer of the snapshot, or none. Answers whether the output
    // folder picker is enabled (no printer, or a file printer).
    bool OnDestinationSelected(std::int32_t instance);
    // Whether a handling value enables its folder picker.
    static bool HandlingEnablesFolder(int handling) { return handling == 1; }

    // "&OK": fills the record from the form, checking after each part
    // (the record's check with `ask` for missing folders). False with the
    // refusal; the record then holds what was filled so far.
    bool Store(const FolderForm& form, const QVHFConfig::AskFunction& ask, Refusal& refusal);

    const QVHFConfig& GetRecord() const { return m_config; }
    QVHFConfig& GetRecord() { return m_config; }
    // The folder that holds the running program (overridable for tests).
    void SetProgramFolder(const std::string& folder) { m_programFolder = folder; }

    // A folder path as stored: absolute, ending in "/" ("" stays "").
    static std::string StoredFolder(const std::string& shown);
    // A stored folder as a picker shows it: without the trailing "/".
    static std::string ShownFolder(const std::string& stored);

private:
    Printer::InfoPtr FindByInstance(std::int32_t instance) const;
    std::string Tr(const char* text) const;

    QVHFConfig m_config;
    const QVHFConfig* m_pOriginal;
    std::shared_ptr<const Printer::Info::Map> m_pPrinters;
    Translate m_translate;
    std::string m_programFolder;
};

} // namespace Velbrook
