#pragma once
// The log filter language: expressions over the fields of a log record that
// decide whether a route passes the record to its destination.
//
//   _Level <= VLF_LEVEL_WARNING and 'disk' in _Message
//
// A filter is compiled once into a postfix program of typed operands
// (CStackMachine) and evaluated against each record.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace Velbrook {

// The error of the filter language.
class CStackMachineException : public std::exception {
public:
    explicit CStackMachineException(std::string message) : m_message(std::move(message)) {}
    ~CStackMachineException() override = default;
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// One typed value of the language.
class COperand {
public:
    enum Kind : int32_t {
        TYPE_NONE = 0,
        TYPE_BOOL = 1,
        TYPE_INTEGER = 2,
        TYPE_STRING = 3,
        TYPE_OPERATOR = 4,
        TYPE_FIELD = 5,
        TYPE_CONSTANT = 6,
    };

    COperand() = default;
    explicit COperand(bool value) : m_kind(TYPE_BOOL), m_int(value ? 1 : 0) {}
    explicit COperand(int32_t value) : m_kind(TYPE_INTEGER), m_int(value) {}
    explicit COperand(std::string text) : m_kind(TYPE_STRING), m_text(std::move(text)) {}
    explicit COperand(const char* text) : COperand(std::string(text)) {}
    // TYPE_OPERATOR, TYPE_FIELD or TYPE_CONSTANT with its name.
    COperand(int32_t kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

    int32_t Kind() const { return m_kind; }
    bool HoldsText() const { return m_kind >= TYPE_STRING; }

    // TYPE_BOOL and TYPE_INTEGER: value != 0.
    bool boolValue() const;
    // TYPE_BOOL, TYPE_INTEGER, and TYPE_STRING read as a whole decimal number.
    int32_t IntegerValue() const;
    // The text, or the integer in decimal; TYPE_NONE has no text.
    std::string StringValue() const;

    bool operator==(const COperand& other) const {
        return m_kind == other.m_kind && m_int == other.m_int && m_text == other.m_text;
    }
    bool operator!=(const COperand& other) const { return !(*this == other); }

private:
    int32_t m_kind = TYPE_NONE;
    int32_t m_int = 0;       // value of TYPE_NONE, TYPE_BOOL, TYPE_INTEGER
    std::string m_text;      // value of the other kinds
};

// A readable form of an operand, for messages and test output.
std::string DescribeOperand(const COperand& operand);

namespace LogInfo { class Map; }

// The compiled form of one filter: its program in postfix order.
class CStackMachine {
public:
    // Answers the default text of a field, or the empty text when the record
    // has no such field.
    using FieldLookup = std::function<std::string(const std::string& name)>;

    CStackMachine() = default;
    // A machine running a program built by hand (postfix order).
    explicit CStackMachine(std::vector<COperand> program) : m_program(std::move(program)) {}

    // Empty text: false, the program is left as it was. Otherwise the program
    // is rebuilt from the text and the result is true. Errors throw
    // CStackMachineException.
    bool Compile(const std::string& text);

    // Runs the program against the fields of a record. Errors throw
    // CStackMachineException.
    COperand Evaluate(const LogInfo::Map& fields) const;
    COperand Evaluate(const FieldLookup& lookup) const;

    const std::vector<COperand>& Program() const { return m_program; }

private:
    std::vector<COperand> m_program;
};

// The level of a filter constant ("VLF_LEVEL_WARNING", compared ignoring
// case), or -1 when the name is none.
int LevelOfFilterConstant(const std::string& name);

} // namespace Velbrook
