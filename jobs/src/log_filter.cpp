// The filter language: keyword table, scanner, parser, operand conversions
// and the stack machine that evaluates a compiled filter.

#include "jobs/log_filter.h"

#include <climits>
#include <cstring>
#include <map>
#include <strings.h>
#include <unordered_map>

#include "core/registered_string.h"
#include "jobs/loginfo.h"
#include "log_levels_table.h"

namespace Velbrook {

namespace {

const char kSyntaxError[] = "Syntax error.";

// ---------------------------------------------------------------------------
// Tokens and the keyword table

enum Token {
    TK_LPAREN,
    TK_RPAREN,
    TK_AND,
    TK_OR,
    TK_PLUS,
    TK_MINUS,
    TK_TIMES,
    TK_DIVIDE,
    TK_EQUALS,
    TK_NOT_EQUALS,
    TK_GREATER,
    TK_GREATER_OR_EQUAL,
    TK_LESS,
    TK_LESS_OR_EQUAL,
    TK_BEGINS_WITH,
    TK_ENDS_WITH,
    TK_CONTAINS,
    TK_IN,
    TK_TRUE,
    TK_FALSE,
    TK_INTEGER,
    TK_STRING,
    TK_NAME,
    TK_END,
};

struct Keyword {
    std::string text;
    Token token;
};

// The order does not matter, since the scanner takes the longest match. Keywords are matched in
// this exact spelling: "AND" is not one, and "begins with" needs exactly one space.
const std::vector<Keyword>& KeywordTable() {
    static const std::vector<Keyword> table = {
        {"(", TK_LPAREN},           {")", TK_RPAREN},
        {"and", TK_AND},            {"&&", TK_AND},
        {"or", TK_OR},              {"||", TK_OR},
        {"+", TK_PLUS},             {"-", TK_MINUS},
        {"*", TK_TIMES},            {"/", TK_DIVIDE},
        {"==", TK_EQUALS},          {"!=", TK_NOT_EQUALS},
        {">", TK_GREATER},          {">=", TK_GREATER_OR_EQUAL},
        {"<", TK_LESS},             {"<=", TK_LESS_OR_EQUAL},
        {"begins with", TK_BEGINS_WITH},
        {"ends with", TK_ENDS_WITH},
        {"contains", TK_CONTAINS},  {"in", TK_IN},
        {"true", TK_TRUE},          {"false", TK_FALSE},
    };
    return table;
}

// Binding of the binary operators, loosest first. The substring tests
// have none: the parser always continues an expression over them.
int Precedence(Token token) {
    // "and" and "or" share a level and so group from the left: "x or y and z" means "(x or y) and
    // z". The result 0 marks a token that does not bind, which IsBinaryOperator relies on.
    switch (token) {
    case TK_PLUS:
    case TK_MINUS:
        return 1;
    case TK_AND:
    case TK_OR:
        return 2;
    case TK_TIMES:
    case TK_DIVIDE:
        return 3;
    case TK_IN:
        return 4;
    case TK_LESS:
    case TK_LESS_OR_EQUAL:
    case TK_GREATER:
    case TK_GREATER_OR_EQUAL:
        return 5;
    case TK_EQUALS:
    case TK_NOT_EQUALS:
        return 6;
    default:
        return 0;
    }
}

bool IsSubstringTest(Token token) {
    return token == TK_BEGINS_WITH || token == TK_ENDS_WITH || token == TK_CONTAINS;
}

// The substring tests have precedence 0, so they need their own check; without it the parser would
// end the expression in front of them.
bool IsBinaryOperator(Token token) {
    return Precedence(token) > 0 || IsSubstringTest(token);
}

// These names are what the compiled program stores, and OperatorTable must have the same spellings
// as keys, or Evaluate throws.
const char* OperatorName(Token token) {
    switch (token) {
    case TK_PLUS: return "PLUS";
    case TK_MINUS: return "MINUS";
    case TK_TIMES: return "TIMES";
    case TK_DIVIDE: return "DIVIDE";
    case TK_EQUALS: return "EQUALS";
    case TK_NOT_EQUALS: return "NOT_EQUALS";
    case TK_GREATER: return "GREATER";
    case TK_GREATER_OR_EQUAL: return "GREATER_OR_EQUAL";
    case TK_LESS: return "LESS";
    case TK_LESS_OR_EQUAL: return "LESS_OR_EQUAL";
    case TK_AND: return "AND";
    case TK_OR: return "OR";
    case TK_BEGINS_WITH: return "BEGINS_WITH";
    case TK_ENDS_WITH: return "ENDS_WITH";
    case TK_CONTAINS: return "CONTAINS";
    case TK_IN: return "IN";
    default: return "";
    }
}

// ---------------------------------------------------------------------------
// Scanner

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsNameChar(char c) {
    // Digits are not part of a name, so "level2" is read as the name "level" followed by the
    // integer 2, which the parser rejects.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Keeps a reference to the text, which must outlive the scanner. Next writes `operand` only for
// integers, quoted texts and names.
class Scanner {
public:
    explicit Scanner(const std::string& text) : m_text(text) {}

    // Reads the next token; an operand made by the scanner goes into
    // `operand`. Returns TK_END at the end of the text.
    Token Next(COperand& operand) {
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size())
            return TK_END;

        // 1. The longest keyword that the remaining text starts with.
        const Keyword* best = nullptr;
        for (const Keyword& keyword : KeywordTable()) {
            // At ">= 4" both ">" and ">=" fit, and the longer one must win, or the "=" would be
            // left over as an unreadable token.
            if (m_text.compare(m_pos, keyword.text.size(), keyword.text) == 0 &&
                (!best || keyword.text.size() > best->text.size()))
                best = &keyword;
        }
        if (best) {
            m_pos += best->text.size();
            return best->token;
        }

        const char c = m_text[m_pos];
        // 2. An integer literal; values beyond the range saturate.
        if (c >= '0' && c <= '9') {
            int64_t value = 0;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
                value = value * 10 + (m_text[m_pos] - '0');
                // Capping inside the loop keeps `value` small enough never to overflow, while the
                // remaining digits are still consumed: 99999999999 gives 2147483647. A minus sign
                // is a separate operator token, so there are no negative literals; "0 - 5" or the
                // text '-5' serve instead.
                if (value > INT32_MAX)
                    value = INT32_MAX;
                ++m_pos;
            }
            operand = COperand(static_cast<int32_t>(value));
            return TK_INTEGER;
        }
        // 3. A text literal in single or double quotes, without escapes.
        if (c == '\'' || c == '"') {
            // The closing quote must be of the same kind, so "it's" in double quotes is one text.
            // Without a closing quote the character falls through to the exception below.
            const size_t close = m_text.find(c, m_pos + 1);
            if (close != std::string::npos) {
                operand = COperand(m_text.substr(m_pos + 1, close - m_pos - 1));
                m_pos = close + 1;
                return TK_STRING;
            }
        }
        // 4. A name: a field or a level constant.
        if (IsNameChar(c)) {
            const size_t start = m_pos;
            while (m_pos < m_text.size() && IsNameChar(m_text[m_pos]))
                ++m_pos;
            std::string name = m_text.substr(start, m_pos - start);
            // A name that matches a level text, in any letter case, becomes a constant; any other
            // name becomes a field to be looked up in each record.
            const bool constant = LevelOfFilterConstant(name) >= 0;
            operand = COperand(constant ? COperand::TYPE_CONSTANT : COperand::TYPE_FIELD,
                               std::move(name));
            return TK_NAME;
        }
        // 5. Nothing matched.
        throw CStackMachineException("Could not match token. (" + m_text.substr(m_pos) +
                                     ") remaining.");
    }

private:
    const std::string& m_text;
    size_t m_pos = 0;
};

// ---------------------------------------------------------------------------
// Parser
//
// Operator precedence parsing that follows an LALR(1) shift-reduce parser of
//   expr := "(" expr ")" | expr OP expr | literal | name
// move for move: it reads one token of lookahead, reports an unexpected
// token (or end) as a syntax error at the same token, hands operands to the
// program at the same reductions, and keeps count of the parse stack that
// such a parser would hold, so that a filter nested beyond its 100 entries
// is a syntax error too.

class Parser {
public:
    static constexpr int kStackDepth = 100;

    Parser(Scanner& scanner, std::vector<COperand>& program)
        : m_scanner(scanner), m_program(program) {}

    void ParseFilter() {
        ParseExpression(0);
        Peek();
        // A complete expression must be followed by the end of the text: "1 2" fails here.
        if (m_token != TK_END)
            throw CStackMachineException(kSyntaxError);
    }

private:
    // Keeps one token of lookahead. Repeated calls return the same token until Shift consumes it,
    // and the next scan may overwrite m_operand.
    void Peek() {
        if (!m_haveToken) {
            m_token = m_scanner.Next(m_operand);
            m_haveToken = true;
        }
    }

    void Shift() {
        // With 98 nested parentheses around a name, the start entry, the brackets and the name
        // make 100, and the first ")" would be entry 101, so the filter is rejected; 97 still
        // pass. The limit also bounds the recursion of ParseExpression.
        if (++m_depth > kStackDepth)
            throw CStackMachineException(kSyntaxError);
        m_haveToken = false;
    }

    // Reduction of "expr OP expr" or "( expr )": three entries become one.
    void ReduceThree() { m_depth -= 2; }

    // Parses one operand: a bracketed expression, a literal or a name. Brackets leave nothing in
    // the program, since the order of its entries already expresses the grouping.
    void ParsePrimary() {
        Peek();
        switch (m_token) {
        case TK_LPAREN:
            Shift();
            ParseExpression(0);
            Peek();
            if (m_token != TK_RPAREN)
                throw CStackMachineException(kSyntaxError);
            Shift();
            ReduceThree();
            return;
        case TK_INTEGER:
        case TK_STRING:
        case TK_NAME: {
            COperand operand = std::move(m_operand);
            Shift();
            m_program.push_back(std::move(operand));
            return;
        }
        case TK_TRUE:
        case TK_FALSE: {
            const bool value = m_token == TK_TRUE;
            Shift();
            m_program.emplace_back(value);
            return;
        }
        default:
            throw CStackMachineException(kSyntaxError);
        }
    }

    // Precedence climbing that emits postfix order, each operator after both of its operands. "x
    // == 1 and y == 2" becomes x, 1, EQUALS, y, 2, EQUALS, AND. An operator that binds more
    // loosely than `minPrecedence` is left as lookahead for the calling level.
    void ParseExpression(int minPrecedence) {
        ParsePrimary();
        for (;;) {
            Peek();
            const Token op = m_token;
            if (!IsBinaryOperator(op))
                return;
            int rightPrecedence;
            if (IsSubstringTest(op)) {
                // No precedence: always continued, and the right operand
                // takes everything up to ")" or the end.
                rightPrecedence = 0;
            } else {
                const int precedence = Precedence(op);
                if (precedence < minPrecedence)
                    return;
                // Asking for one level more on the right makes equal operators group from the
                // left: "8 - 3 - 2" is (8 - 3) - 2 = 3.
                rightPrecedence = precedence + 1;   // left-associative
            }
            Shift();
            ParseExpression(rightPrecedence);
            m_program.emplace_back(COperand::TYPE_OPERATOR, OperatorName(op));
            ReduceThree();
        }
    }

    Scanner& m_scanner;
    std::vector<COperand>& m_program;
    Token m_token = TK_END;
    COperand m_operand;
    // True while m_token holds a token that has been read but not yet shifted.
    bool m_haveToken = false;
    int m_depth = 1;   // the parser's start entry
};

// ---------------------------------------------------------------------------
// Operators

using Stack = std::vector<COperand>;
using Routine = void (*)(Stack&);

// The right operand was pushed last and so comes off first: for 8, 3, MINUS this gives left 8 and
// right 3.
void PopTwo(Stack& stack, COperand& left, COperand& right) {
    if (stack.size() < 2)
        throw CStackMachineException("Not enough values on the stack to perform operation.");
    right = std::move(stack.back());
    stack.pop_back();
    left = std::move(stack.back());
    stack.pop_back();
}

// Goes by kind only: the text '5' is not numeric, although IntegerValue could read it.
bool IsNumeric(const COperand& operand) {
    return operand.Kind() == COperand::TYPE_BOOL || operand.Kind() == COperand::TYPE_INTEGER;
}

// 32-bit arithmetic that wraps around.
int32_t Wrap(int64_t value) {
    // Callers compute in 64 bits, where the sum, difference or product of two 32-bit values fits;
    // going through unsigned types then keeps the low 32 bits. 2147483647 + 1 gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

void OpPlus(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    // Both sides are read as integers, so '5' + 1 is 6. Texts are not joined, and one that is not
    // a number throws.
    s.emplace_back(Wrap(int64_t(l.IntegerValue()) + r.IntegerValue()));
}
void OpMinus(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    s.emplace_back(Wrap(int64_t(l.IntegerValue()) - r.IntegerValue()));
}
void OpTimes(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    s.emplace_back(Wrap(int64_t(l.IntegerValue()) * r.IntegerValue()));
}
void OpDivide(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const int32_t a = l.IntegerValue();
    const int32_t b = r.IntegerValue();
    // Both cases are undefined for the built-in division and could end the process, so they become
    // exceptions that the caller can handle.
    if (b == 0)
        throw CStackMachineException("Division by zero.");
    if (a == INT32_MIN && b == -1)
        throw CStackMachineException("Integer overflow in division.");
    s.emplace_back(static_cast<int32_t>(a / b));
}
void OpAnd(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    // Both sides were already evaluated before this runs. Texts have no truth value, and fields
    // arrive as texts, so a field must be compared with something before it can stand in an "and"
    // or "or".
    s.emplace_back(l.boolValue() && r.boolValue());
}
void OpOr(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    s.emplace_back(l.boolValue() || r.boolValue());
}

// One numeric side is enough to compare as integers, so a field holding '10' is greater than 9.
// Two texts compare by characters, where '10' is less than '9'. If neither case applies, an empty
// operand is pushed, which throws once it is used as a result.
template <typename Compare>
void Relation(Stack& s, Compare compare) {
    COperand l, r;
    PopTwo(s, l, r);
    if (IsNumeric(l) || IsNumeric(r)) {
        const int32_t a = l.IntegerValue();
        const int32_t b = r.IntegerValue();
        s.emplace_back(compare(a, b));
    } else if (l.Kind() == COperand::TYPE_STRING) {
        const std::string a = l.StringValue();
        const std::string b = r.StringValue();
        s.emplace_back(compare(a, b));
    } else {
        s.emplace_back();
    }
}
void OpGreater(Stack& s) { Relation(s, [](const auto& a, const auto& b) { return a > b; }); }
void OpGreaterOrEqual(Stack& s) { Relation(s, [](const auto& a, const auto& b) { return a >= b; }); }
void OpLess(Stack& s) { Relation(s, [](const auto& a, const auto& b) { return a < b; }); }
void OpLessOrEqual(Stack& s) { Relation(s, [](const auto& a, const auto& b) { return a <= b; }); }

void OpEquals(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    bool result;
    // A boolean on either side decides first, then a text, then an integer. A field holding '04'
    // therefore does not equal 4, since the texts "04" and "4" differ. Comparing a text with true
    // or false throws, because boolValue refuses texts.
    if (l.Kind() == COperand::TYPE_BOOL || r.Kind() == COperand::TYPE_BOOL)
        result = l.boolValue() == r.boolValue();
    else if (l.Kind() == COperand::TYPE_STRING || r.Kind() == COperand::TYPE_STRING)
        result = l.StringValue() == r.StringValue();
    else if (l.Kind() == COperand::TYPE_INTEGER || r.Kind() == COperand::TYPE_INTEGER)
        result = l.IntegerValue() == r.IntegerValue();
    else
        throw CStackMachineException("operation_function_equals");
    s.emplace_back(result);
}

void OpNotEquals(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    // The right operand alone chooses the comparison. Against a number the left side is read as an
    // integer, so a left text that is not a number throws.
    if (IsNumeric(r))
        s.emplace_back(l.IntegerValue() != r.IntegerValue());
    else if (r.Kind() == COperand::TYPE_STRING)
        s.emplace_back(l.StringValue() != r.StringValue());
    else
        s.emplace_back();
}

// The mirror image of OpContains: the left text is searched for in the right one, as in 'err' in
// 'error'. An empty left text is found in any text.
void OpIn(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const std::string needle = l.StringValue();
    s.emplace_back(r.StringValue().find(needle) != std::string::npos);
}

// The three substring tests: the left text begins with, ends with or
// contains the right text.
void OpBeginsWith(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const std::string text = l.StringValue();
    const std::string part = r.StringValue();
    // compare clips the range to the text's length, so a text shorter than `part` simply compares
    // as different. An empty `part` matches everything.
    s.emplace_back(text.compare(0, part.size(), part) == 0 && text.size() >= part.size());
}
void OpEndsWith(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const std::string text = l.StringValue();
    const std::string part = r.StringValue();
    // The length test must come first: for a shorter text the subtraction would wrap and compare
    // would throw for a position out of range.
    s.emplace_back(text.size() >= part.size() &&
                   text.compare(text.size() - part.size(), part.size(), part) == 0);
}
void OpContains(Stack& s) {
    COperand l, r;
    PopTwo(s, l, r);
    const std::string text = l.StringValue();
    s.emplace_back(text.find(r.StringValue()) != std::string::npos);
}

// Each routine takes two operands off the stack and puts one result back, which is what leaves a
// parsed filter with a single value.
const std::unordered_map<std::string, Routine>& OperatorTable() {
    static const std::unordered_map<std::string, Routine> table = {
        {"PLUS", OpPlus},
        {"MINUS", OpMinus},
        {"TIMES", OpTimes},
        {"DIVIDE", OpDivide},
        {"EQUALS", OpEquals},
        {"NOT_EQUALS", OpNotEquals},
        {"GREATER", OpGreater},
        {"GREATER_OR_EQUAL", OpGreaterOrEqual},
        {"LESS", OpLess},
        {"LESS_OR_EQUAL", OpLessOrEqual},
        {"AND", OpAnd},
        {"OR", OpOr},
        {"IN", OpIn},
        {"BEGINS_WITH", OpBeginsWith},
        {"ENDS_WITH", OpEndsWith},
        {"CONTAINS", OpContains},
    };
    return table;
}

} // namespace

// ---------------------------------------------------------------------------
// COperand

bool COperand::boolValue() const {
    // Texts throw instead of counting as true or false, even '1' or an empty one.
    if (m_kind == TYPE_BOOL || m_kind == TYPE_INTEGER)
        return m_int != 0;
    throw CStackMachineException("COperand::boolValue() cannot get a bool.");
}

int32_t COperand::IntegerValue() const {
    if (m_kind == TYPE_BOOL || m_kind == TYPE_INTEGER)
        return m_int;
    if (m_kind != TYPE_STRING)
        throw CStackMachineException("COperand::StringValue() cannot get an integer.");
    // The whole text: an optional sign, then at least one digit.
    const std::string& t = m_text;
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    // An empty text or a lone sign has no digit and is refused. An absent field reads as empty, so
    // comparing it with a number by ">" or "<" throws.
    bool ok = i < t.size();
    int64_t value = 0;
    for (; ok && i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') {
            ok = false;
            break;
        }
        value = value * 10 + (t[i] - '0');
        // Allows one more than INT32_MAX so that "-2147483648" can be read; without the minus sign
        // the range test below refuses it. Stopping early also keeps long digit runs from
        // overflowing.
        if (value > int64_t(INT32_MAX) + 1) {
            ok = false;
            break;
        }
    }
    if (ok) {
        if (negative)
            value = -value;
        if (value >= INT32_MIN && value <= INT32_MAX)
            return static_cast<int32_t>(value);
    }
    // Shortens the quoted text so that a huge field does not fill the error message.
    std::string shown = t.size() > 64 ? t.substr(0, 64) + "..." : t;
    throw CStackMachineException("COperand::IntegerValue() cannot read \"" + shown +
                                 "\" as an integer.");
}

std::string COperand::StringValue() const {
    switch (m_kind) {
    case TYPE_BOOL:
    case TYPE_INTEGER:
        // Booleans are stored as numbers, so true reads as "1" and not as "true".
        return std::to_string(m_int);
    case TYPE_STRING:
    case TYPE_OPERATOR:
    case TYPE_FIELD:
    case TYPE_CONSTANT:
        return m_text;
    default:
        throw CStackMachineException("COperand::StringValue() cannot get a string.");
    }
}

std::string DescribeOperand(const COperand& operand) {
    switch (operand.Kind()) {
    case COperand::TYPE_NONE: return "none";
    case COperand::TYPE_BOOL: return operand.boolValue() ? "bool true" : "bool false";
    case COperand::TYPE_INTEGER: return "integer " + operand.StringValue();
    case COperand::TYPE_STRING: return "string '" + operand.StringValue() + "'";
    case COperand::TYPE_OPERATOR: return "operator " + operand.StringValue();
    case COperand::TYPE_FIELD: return "field " + operand.StringValue();
    case COperand::TYPE_CONSTANT: return "constant " + operand.StringValue();
    default: return "kind " + std::to_string(operand.Kind());
    }
}

// ---------------------------------------------------------------------------
// CStackMachine

bool CStackMachine::Compile(const std::string& text) {
    // An empty text leaves any earlier program in place. A syntax error, by contrast, throws after
    // the program was cleared and perhaps partly refilled, so a machine whose Compile threw must
    // not be evaluated.
    if (text.empty())
        return false;
    m_program.clear();
    Scanner scanner(text);
    Parser parser(scanner, m_program);
    parser.ParseFilter();
    return true;
}

// Runs the postfix program on a local stack: values are pushed, operators replace the top two by
// their result. The program is not changed, so one compiled machine serves any number of records.
COperand CStackMachine::Evaluate(const FieldLookup& lookup) const {
    const auto& operators = OperatorTable();
    Stack stack;
    // The stack never grows beyond the program's length, since each entry adds at most one value.
    stack.reserve(m_program.size());
    for (const COperand& operand : m_program) {
        switch (operand.Kind()) {
        case COperand::TYPE_OPERATOR: {
            const auto found = operators.find(operand.StringValue());
            if (found == operators.end())
                throw CStackMachineException("Unknown operator " + operand.StringValue() + ".");
            found->second(stack);
            break;
        }
        case COperand::TYPE_FIELD:
            // The lookup runs anew in each evaluation, so the program does not hold any record's
            // values.
            stack.emplace_back(lookup(operand.StringValue()));
            break;
        case COperand::TYPE_CONSTANT: {
            const int level = LevelOfFilterConstant(operand.StringValue());
            if (level < 0)
                throw CStackMachineException("Unknown constant " + operand.StringValue() + ".");
            stack.emplace_back(static_cast<int32_t>(level));
            break;
        }
        default:
            stack.push_back(operand);
            break;
        }
    }
    // Happens for a machine that has no compiled program; a parsed filter leaves exactly one
    // value.
    if (stack.empty())
        throw CStackMachineException("Stack was empty");
    return std::move(stack.back());
}

COperand CStackMachine::Evaluate(const LogInfo::Map& fields) const {
    // A field pushes its default text (lists joined by ","), an absent
    // field the empty text.
    return Evaluate([&fields](const std::string& name) {
        // Copied into a string at once, so the operand does not depend on the buffer behind the
        // returned pointer.
        return std::string(fields.GetString(RegisteredString<char>(name.c_str()), nullptr));
    });
}

// The position in the table is the level itself, so the order of the texts matters. Letter case is
// ignored, and -1 tells the scanner that the name is a field.
int LevelOfFilterConstant(const std::string& name) {
    for (int level = 0; level < kLevelCount; ++level) {
        if (strcasecmp(name.c_str(), kLevelConstantTexts[level]) == 0)
            return level;
    }
    return -1;
}

} // namespace Velbrook
