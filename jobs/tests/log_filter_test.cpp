// The filter language: scanning, grouping, program building, operators,
// conversions and error texts.

#include <gtest/gtest.h>

#include <map>
#include <iterator>
#include <string>

#include "jobs/log_filter.h"

// This file's own names: test files are compiled together in batches.
namespace log_filter_test {

using namespace Velbrook;

namespace {

// The operands are joined in the order the machine runs them, which is postfix: values stand
// before the operator that takes them. For the filter 1 + 2 the text is "integer 1, integer 2,
// operator PLUS". Tests compare this text whole, so its wording and separators matter.
std::string ProgramText(const CStackMachine& machine) {
    std::string text;
    for (const COperand& operand : machine.Program()) {
        if (!text.empty())
            text += ", ";
        text += DescribeOperand(operand);
    }
    return text;
}

// Compiles a filter; answers the program or "error: <message>".
std::string Compiled(const std::string& filter) {
    // A new machine for each filter keeps the cases independent. Compile leaves the old program in
    // place when the text is empty, so a shared machine could answer with the program of an
    // earlier case.
    CStackMachine machine;
    try {
        machine.Compile(filter);
    } catch (const CStackMachineException& e) {
        return std::string("error: ") + e.what();
    }
    return ProgramText(machine);
}

using Fields = std::map<std::string, std::string>;

// Compiles and evaluates; answers the result operand or "error: <message>".
std::string Evaluated(const std::string& filter, const Fields& fields = {}) {
    CStackMachine machine;
    // Both steps share one try block, so an error in the filter text and a fault met while running
    // the program come out in the same form. The message tells them apart: "Syntax error." comes
    // from compiling, "Division by zero." from evaluating.
    try {
        machine.Compile(filter);
        const COperand result = machine.Evaluate([&](const std::string& name) {
            const auto found = fields.find(name);
            // An absent field reads as empty text, the same as one that is present but empty.
            // Hence _Message == '' is true with no fields at all, while _Level <= 4 fails because
            // an empty text cannot be read as an integer.
            return found == fields.end() ? std::string() : found->second;
        });
        return DescribeOperand(result);
    } catch (const CStackMachineException& e) {
        return std::string("error: ") + e.what();
    }
}

struct CompileCase {
    const char* filter;
    const char* program;
};

// Grouping follows the operator levels: + - loosest, then and/or, * /,
// in, the relations, and == != tightest; the substring tests take the
// single primary before them and everything after them.
const CompileCase kCompileCases[] = {
    {"1", "integer 1"},
    {"(((1)))", "integer 1"},
    {"  1  ", "integer 1"},
    {"true", "bool true"},
    {"false", "bool false"},
    {"'a b'", "string 'a b'"},
    {"\"it's\"", "string 'it's'"},
    {"'say \"hi\"'", "string 'say \"hi\"'"},
    {"''", "string ''"},
    {"_Message", "field _Message"},
    {"VLF_LEVEL_WARNING", "constant VLF_LEVEL_WARNING"},
    {"vlf_level_warning", "constant vlf_level_warning"},
    {"Vlf_Level_Debug", "constant Vlf_Level_Debug"},
    {"99999999999", "integer 2147483647"},
    {"2147483647", "integer 2147483647"},
    {"_Level <= 3 and 'disk' in _Message",
     "field _Level, integer 3, operator LESS_OR_EQUAL, string 'disk', field _Message, "
     "operator IN, operator AND"},
    {"_Level<=3and'disk'in _Message",
     "field _Level, integer 3, operator LESS_OR_EQUAL, string 'disk', field _Message, "
     "operator IN, operator AND"},
    // every operator by symbol and by word
    {"a + b", "field a, field b, operator PLUS"},
    {"a - b", "field a, field b, operator MINUS"},
    {"a * b", "field a, field b, operator TIMES"},
    {"a / b", "field a, field b, operator DIVIDE"},
    {"a == b", "field a, field b, operator EQUALS"},
    {"a != b", "field a, field b, operator NOT_EQUALS"},
    {"a > b", "field a, field b, operator GREATER"},
    {"a >= b", "field a, field b, operator GREATER_OR_EQUAL"},
    {"a < b", "field a, field b, operator LESS"},
    {"a <= b", "field a, field b, operator LESS_OR_EQUAL"},
    {"a and b", "field a, field b, operator AND"},
    {"a && b", "field a, field b, operator AND"},
    {"a or b", "field a, field b, operator OR"},
    {"a || b", "field a, field b, operator OR"},
    {"a in b", "field a, field b, operator IN"},
    {"a begins with b", "field a, field b, operator BEGINS_WITH"},
    {"a ends with b", "field a, field b, operator ENDS_WITH"},
    {"a contains b", "field a, field b, operator CONTAINS"},
    // left associativity
    {"a - b - c", "field a, field b, operator MINUS, field c, operator MINUS"},
    {"a / b * c", "field a, field b, operator DIVIDE, field c, operator TIMES"},
    {"a == b != c", "field a, field b, operator EQUALS, field c, operator NOT_EQUALS"},
    {"a < b >= c", "field a, field b, operator LESS, field c, operator GREATER_OR_EQUAL"},
    {"a in b in c", "field a, field b, operator IN, field c, operator IN"},
    // and/or share one level
    {"a or b and c", "field a, field b, operator OR, field c, operator AND"},
    {"a and b or c", "field a, field b, operator AND, field c, operator OR"},
    // levels against each other
    {"_Level == 3 and x", "field _Level, integer 3, operator EQUALS, field x, operator AND"},
    {"a == 1 + 2", "field a, integer 1, operator EQUALS, integer 2, operator PLUS"},
    {"a + b and c", "field a, field b, field c, operator AND, operator PLUS"},
    {"a < b == c", "field a, field b, field c, operator EQUALS, operator LESS"},
    {"a * b in c", "field a, field b, field c, operator IN, operator TIMES"},
    {"a and b * c", "field a, field b, field c, operator TIMES, operator AND"},
    {"a * b + c", "field a, field b, operator TIMES, field c, operator PLUS"},
    {"a in b < c", "field a, field b, field c, operator LESS, operator IN"},
    {"(a + b) * c", "field a, field b, operator PLUS, field c, operator TIMES"},
    {"1 + 2 == 3", "integer 1, integer 2, integer 3, operator EQUALS, operator PLUS"},
    // the substring tests
    {"a and b contains c", "field a, field b, field c, operator CONTAINS, operator AND"},
    {"a contains b and c", "field a, field b, field c, operator AND, operator CONTAINS"},
    {"x * y contains c + d",
     "field x, field y, field c, field d, operator PLUS, operator CONTAINS, operator TIMES"},
    {"a contains b contains c",
     "field a, field b, field c, operator CONTAINS, operator CONTAINS"},
    {"(a contains b) and c", "field a, field b, operator CONTAINS, field c, operator AND"},
    {"a begins with b + c == d",
     "field a, field b, field c, field d, operator EQUALS, operator PLUS, "
     "operator BEGINS_WITH"},
    // names split by keywords and digits
    {"index", "error: Syntax error."},
    {"order", "error: Syntax error."},
    {"level2", "error: Syntax error."},
    {"truex", "error: Syntax error."},
    // syntax errors
    {" ", "error: Syntax error."},
    {" \t\n\v\f\r", "error: Syntax error."},
    {"1 2", "error: Syntax error."},
    {"1 2 3", "error: Syntax error."},
    {"(1", "error: Syntax error."},
    {"1)", "error: Syntax error."},
    {"()", "error: Syntax error."},
    {"1 +", "error: Syntax error."},
    {"+ 1", "error: Syntax error."},
    {"a and or b", "error: Syntax error."},
    {"contains b", "error: Syntax error."},
    // tokens that cannot be read
    {"_Level = 3", "error: Could not match token. (= 3) remaining."},
    {"!x", "error: Could not match token. (!x) remaining."},
    {"a == 'open", "error: Could not match token. ('open) remaining."},
    {"a == \"open'", "error: Could not match token. (\"open') remaining."},
    {"a # b", "error: Could not match token. (# b) remaining."},
    {"a & b", "error: Could not match token. (& b) remaining."},
    {"begins b", "error: Syntax error."},
    // a bad token after a complete part is found when it is read
    {"1 + =", "error: Could not match token. (=) remaining."},
    {"1 ) =", "error: Syntax error."},
};

// The parameter is an index into kCompileCases, so a test's number is its row, and inserting a row
// renumbers those after it. The plain TEST blocks named FilterCompile further down do not use this
// class: they register under FilterCompile, these under Cases/FilterCompile.
class FilterCompile : public ::testing::TestWithParam<size_t> {};

// The expected order shows which operator binds tighter. For a + b and c the program lists a, b,
// c, AND, PLUS: b and c are joined first and the sum is taken last. For a - b - c the first MINUS
// stands before c, which is the left grouping.
TEST_P(FilterCompile, BuildsPostfixProgram) {
    const CompileCase& c = kCompileCases[GetParam()];
    EXPECT_EQ(Compiled(c.filter), c.program) << "filter: " << c.filter;
}

// Range stops before its end value, so the row count is the right bound and new rows are picked up
// without an edit here. size_t(0) is needed because both arguments must deduce to one type; a
// plain 0 would be an int.
INSTANTIATE_TEST_SUITE_P(Cases, FilterCompile, ::testing::Range(size_t(0), std::size(kCompileCases)));

struct EvalCase {
    const char* filter;
    // Values are text, as that is what the lookup answers. With n given as "21", n * 2 is integer
    // 42: the operator converts the text when it needs a number.
    Fields fields;
    const char* result;
};

// Equality and inequality choose their comparison differently. '05' == 5 compares the texts 05 and
// 5 and is false; '05' != 5 is false too, since the integer on the right makes it read 05 as 5.
// The smallest integer is built as 0 - 2147483647 - 1 because a literal stops at 2147483647.
// Dividing it by -1 would give 2147483648, one past the range, hence the overflow error, while
// sums and products wrap.
const EvalCase kEvalCases[] = {
    // literals
    {"true", {}, "bool true"},
    {"0", {}, "integer 0"},
    {"'x'", {}, "string 'x'"},
    // arithmetic, 32-bit and wrapping
    {"1 + 2", {}, "integer 3"},
    {"0 - 5", {}, "integer -5"},
    {"6 * 7", {}, "integer 42"},
    {"7 / 2", {}, "integer 3"},
    {"(0 - 7) / 2", {}, "integer -3"},
    {"2147483647 + 1", {}, "integer -2147483648"},
    {"65536 * 65536", {}, "integer 0"},
    {"0 - 2147483647 - 2", {}, "integer 2147483647"},
    {"true + 1", {}, "integer 2"},
    {"'12' + 1", {}, "integer 13"},
    {"'-12' + 1", {}, "integer -11"},
    {"'+12' + 1", {}, "integer 13"},
    {"n * 2", {{"n", "21"}}, "integer 42"},
    // division faults are errors of the filter
    {"1 / 0", {}, "error: Division by zero."},
    {"(0 - 2147483647 - 1) / (0 - 1)", {}, "error: Integer overflow in division."},
    {"(0 - 2147483647 - 1) / 1", {}, "integer -2147483648"},
    // texts that are no numbers
    {"'abc' + 1", {}, "error: COperand::IntegerValue() cannot read \"abc\" as an integer."},
    {"'' + 1", {}, "error: COperand::IntegerValue() cannot read \"\" as an integer."},
    {"'1x' + 1", {}, "error: COperand::IntegerValue() cannot read \"1x\" as an integer."},
    {"'-' + 1", {}, "error: COperand::IntegerValue() cannot read \"-\" as an integer."},
    {"' 1' + 1", {}, "error: COperand::IntegerValue() cannot read \" 1\" as an integer."},
    {"'2147483648' + 1", {},
     "error: COperand::IntegerValue() cannot read \"2147483648\" as an integer."},
    {"'-2147483648' + 0", {}, "integer -2147483648"},
    {"_Level <= 4", {}, "error: COperand::IntegerValue() cannot read \"\" as an integer."},
    // logic
    {"true and false", {}, "bool false"},
    {"true and true", {}, "bool true"},
    {"2 && 3", {}, "bool true"},
    {"false or 0", {}, "bool false"},
    {"0 || 5", {}, "bool true"},
    {"1 or 'x'", {}, "bool true"},
    {"0 and 'x'", {}, "bool false"},
    {"0 or 'x'", {}, "error: COperand::boolValue() cannot get a bool."},
    {"1 and 'x'", {}, "error: COperand::boolValue() cannot get a bool."},
    {"'x' and 1", {}, "error: COperand::boolValue() cannot get a bool."},
    // relations: numbers when either side is a number or truth value
    {"_Level <= VLF_LEVEL_WARNING", {{"_Level", "4"}}, "bool true"},
    {"_Level <= VLF_LEVEL_WARNING", {{"_Level", "5"}}, "bool false"},
    {"_Level <= vlf_level_warning", {{"_Level", "4"}}, "bool true"},
    {"VLF_LEVEL_DEBUG", {}, "integer 7"},
    {"VLF_LEVEL_EMERGENCY + VLF_LEVEL_ALERT + VLF_LEVEL_CRITICAL + VLF_LEVEL_ERROR", {},
     "integer 6"},
    {"VLF_LEVEL_NOTICE * 10 + VLF_LEVEL_INFORMATION", {}, "integer 56"},
    {"10 > 9", {}, "bool true"},
    {"'10' > 9", {}, "bool true"},
    {"9 >= 9", {}, "bool true"},
    {"9 < 9", {}, "bool false"},
    {"true > 0", {}, "bool true"},
    // relations: texts compared byte-wise
    {"'10' > '9'", {}, "bool false"},
    {"'abc' < 'abd'", {}, "bool true"},
    {"'B' < 'a'", {}, "bool true"},
    {"'abc' <= 'abc'", {}, "bool true"},
    {"'abc' >= 'abcd'", {}, "bool false"},
    {"name > 'm'", {{"name", "zeta"}}, "bool true"},
    {"(1 < 'a') < 'b'", {}, "error: COperand::IntegerValue() cannot read \"a\" as an integer."},
    {"('a' < 'b') < 'c'", {}, "error: COperand::IntegerValue() cannot read \"c\" as an integer."},
    {"('a' < 'b') < 'c'", {}, "error: COperand::IntegerValue() cannot read \"c\" as an integer."},
    // equality
    {"true == 1", {}, "bool true"},
    {"true == 5", {}, "bool true"},
    {"false == 0", {}, "bool true"},
    {"true == 'x'", {}, "error: COperand::boolValue() cannot get a bool."},
    {"'abc' == 'abc'", {}, "bool true"},
    {"'abc' == 5", {}, "bool false"},
    {"'5' == 5", {}, "bool true"},
    {"'05' == 5", {}, "bool false"},
    {"5 == 5", {}, "bool true"},
    {"5 == 6", {}, "bool false"},
    {"_Message == ''", {}, "bool true"},
    {"_Message == ''", {{"_Message", ""}}, "bool true"},
    {"_Message == ''", {{"_Message", "x"}}, "bool false"},
    // inequality, decided by the right operand's kind
    {"true != 1", {}, "bool false"},
    {"5 != 6", {}, "bool true"},
    {"'05' != 5", {}, "bool false"},
    {"'abc' != 5", {}, "error: COperand::IntegerValue() cannot read \"abc\" as an integer."},
    {"'abc' != 'abd'", {}, "bool true"},
    {"5 != '5'", {}, "bool false"},
    // substring tests
    {"'err' in _Message", {{"_Message", "an error occurred"}}, "bool true"},
    {"'err' in _Message", {{"_Message", "all fine"}}, "bool false"},
    {"'' in _Message", {}, "bool true"},
    {"12 in 'a123'", {}, "bool true"},
    {"_Message begins with 'an'", {{"_Message", "an error"}}, "bool true"},
    {"_Message begins with 'error'", {{"_Message", "an error"}}, "bool false"},
    {"_Message begins with 'an error!'", {{"_Message", "an error"}}, "bool false"},
    {"_Message ends with 'error'", {{"_Message", "an error"}}, "bool true"},
    {"_Message ends with 'an'", {{"_Message", "an error"}}, "bool false"},
    {"_Message ends with 'x an error'", {{"_Message", "an error"}}, "bool false"},
    {"_Message contains 'n e'", {{"_Message", "an error"}}, "bool true"},
    {"_Message contains 'z'", {{"_Message", "an error"}}, "bool false"},
    {"_Message contains ''", {}, "bool true"},
    // results that are not truth values stay what they are
    {"_Message", {{"_Message", "x"}}, "string 'x'"},
    {"1 + 2 == 3", {}, "integer 1"},
};

class FilterEvaluate : public ::testing::TestWithParam<size_t> {};

// In 0 and 'x' and in 1 or 'x' the left side already decides, so 'x' is not converted; 1 and 'x'
// needs it as a truth value and fails. The row 1 + 2 == 3 gives integer 1: == binds tighter, 2 ==
// 3 is false, which counts as 0, and 1 + 0 is 1.
TEST_P(FilterEvaluate, GivesResultOrError) {
    const EvalCase& c = kEvalCases[GetParam()];
    EXPECT_EQ(Evaluated(c.filter, c.fields), c.result) << "filter: " << c.filter;
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterEvaluate, ::testing::Range(size_t(0), std::size(kEvalCases)));

// Operands without a value only come from programs made by hand: no filter
// text yields one, but the operators must still treat them as the language
// says.
struct HandCase {
    std::vector<COperand> program;
    const char* result;
};

// The program goes straight to the constructor, so Compile takes no part. Each field name reads as
// empty text, which is why two field operands compare equal in the table below. Construction is
// inside the try block, so an exception from it would be reported in the same form as one from
// Evaluate.
std::string RunHand(const std::vector<COperand>& program) {
    try {
        CStackMachine machine(program);
        return DescribeOperand(machine.Evaluate([](const std::string&) { return std::string(); }));
    } catch (const CStackMachineException& e) {
        return std::string("error: ") + e.what();
    }
}

// The name is not checked when the operand is built: MODULO passes here and is reported as an
// unknown operator once RunHand runs the program.
COperand Op(const char* name) { return COperand(COperand::TYPE_OPERATOR, name); }

TEST(FilterEvaluate, OperandsWithoutValue) {
    const COperand none;
    const COperand one(int32_t(1));
    const COperand text("x");
    const COperand yes(true);
    // The side of the missing value matters. one NOT_EQUALS none answers none, because the right
    // operand's kind decides and it has no value, while none NOT_EQUALS one tries to read the left
    // side as an integer and fails. Two values without an operator are no error: the last one
    // pushed is the result, so one followed by text gives 'x'.
    const HandCase cases[] = {
        {{none, text, Op("LESS")}, "none"},
        {{none, none, Op("GREATER")}, "none"},
        {{none, one, Op("LESS")}, "error: COperand::StringValue() cannot get an integer."},
        {{text, none, Op("LESS")}, "error: COperand::StringValue() cannot get a string."},
        {{none, none, Op("EQUALS")}, "error: operation_function_equals"},
        {{none, text, Op("EQUALS")}, "error: COperand::StringValue() cannot get a string."},
        {{none, yes, Op("EQUALS")}, "error: COperand::boolValue() cannot get a bool."},
        {{none, one, Op("EQUALS")}, "error: COperand::StringValue() cannot get an integer."},
        {{one, none, Op("NOT_EQUALS")}, "none"},
        {{none, text, Op("NOT_EQUALS")}, "error: COperand::StringValue() cannot get a string."},
        {{none, one, Op("NOT_EQUALS")}, "error: COperand::StringValue() cannot get an integer."},
        {{none, one, Op("OR")}, "error: COperand::boolValue() cannot get a bool."},
        {{one, Op("PLUS")}, "error: Not enough values on the stack to perform operation."},
        {{Op("AND")}, "error: Not enough values on the stack to perform operation."},
        {{none}, "none"},
        {{one, text}, "string 'x'"},
        {{COperand(COperand::TYPE_FIELD, "f"), COperand(COperand::TYPE_FIELD, "f"), Op("EQUALS")},
         "bool true"},
        {{COperand(COperand::TYPE_CONSTANT, "vlf_level_error")}, "integer 3"},
        {{COperand(COperand::TYPE_CONSTANT, "nothing")}, "error: Unknown constant nothing."},
        {{one, one, Op("MODULO")}, "error: Unknown operator MODULO."},
    };
    for (const HandCase& c : cases) {
        std::string program;
        for (const COperand& o : c.program)
            program += DescribeOperand(o) + "; ";
        EXPECT_EQ(RunHand(c.program), c.result) << program;
    }
}

// For empty text Compile answers false without throwing, and the program of 1 + 2 stays usable.
// Text made of blanks is a different case: the table above expects a syntax error for it.
TEST(FilterCompile, EmptyTextKeepsProgram) {
    CStackMachine machine;
    EXPECT_TRUE(machine.Compile("1 + 2"));
    EXPECT_FALSE(machine.Compile(""));
    EXPECT_EQ(ProgramText(machine), "integer 1, integer 2, operator PLUS");
}

// The second program must stand alone. Operands left over from 1 + 2 might not show in a result,
// since Evaluate answers with the last value, so the test reads the program itself.
TEST(FilterCompile, RecompileReplacesProgram) {
    CStackMachine machine;
    EXPECT_TRUE(machine.Compile("1 + 2"));
    EXPECT_TRUE(machine.Compile("'x'"));
    EXPECT_EQ(ProgramText(machine), "string 'x'");
}

TEST(FilterCompile, DeepNestingWithinTheParseStack) {
    // Each open bracket has to wait for its partner, so 40 of them probe the depth of the parse
    // stack and not the length of the text. Brackets leave no operand behind, which is why the
    // program is a single integer.
    const std::string filter = std::string(40, '(') + "1" + std::string(40, ')');
    EXPECT_EQ(Compiled(filter), "integer 1");
}

// Running out of parse stack must end as an ordinary filter error that callers already handle. The
// limit lies somewhere between the 40 brackets accepted above and the 150 refused here.
TEST(FilterCompile, ParseStackOverflowIsSyntaxError) {
    const std::string open = std::string(150, '(') + "1" + std::string(150, ')');
    EXPECT_EQ(Compiled(open), "error: Syntax error.");
    std::string chain = "a";
    // contains takes everything after it, so this chain nests to the right: no operator can be
    // finished before the last a is read, and 80 of them stay pending.
    for (int i = 0; i < 80; ++i)
        chain += " contains a";
    EXPECT_EQ(Compiled(chain), "error: Syntax error.");
    // A long chain of one left-associative operator needs no depth at all.
    std::string sum = "1";
    // Each + 1 can be grouped as soon as it is read, so the depth stays flat. In the program a
    // PLUS follows each value after the first, so evaluation holds two values at most, and the sum
    // is 1 + 500 = 501.
    for (int i = 0; i < 500; ++i)
        sum += " + 1";
    EXPECT_EQ(Evaluated(sum), "integer 501");
}

TEST(FilterEvaluate, EmptyProgramLeavesEmptyStack) {
    CStackMachine machine;
    // A try block is used and not EXPECT_THROW because the message is compared as well. FAIL()
    // returns from the test, so a missing exception is reported once.
    try {
        machine.Evaluate([](const std::string&) { return std::string(); });
        FAIL() << "no exception";
    } catch (const CStackMachineException& e) {
        EXPECT_STREQ(e.what(), "Stack was empty");
    }
}

TEST(COperandTest, Conversions) {
    EXPECT_EQ(COperand().Kind(), COperand::TYPE_NONE);
    EXPECT_EQ(COperand(true).StringValue(), "1");
    EXPECT_EQ(COperand(false).StringValue(), "0");
    EXPECT_EQ(COperand(int32_t(-42)).StringValue(), "-42");
    EXPECT_EQ(COperand(COperand::TYPE_FIELD, "f").StringValue(), "f");
    EXPECT_EQ(COperand(COperand::TYPE_OPERATOR, "PLUS").StringValue(), "PLUS");
    // Truth is any nonzero integer, so -1 counts as true.
    EXPECT_TRUE(COperand(int32_t(-1)).boolValue());
    EXPECT_FALSE(COperand(int32_t(0)).boolValue());
    EXPECT_EQ(COperand(true).IntegerValue(), 1);

    struct Bad {
        COperand operand;
        int conversion;   // 0 bool, 1 integer, 2 string
        const char* message;
    };
    // Text is not accepted as a truth value even when it holds 1, although arithmetic would read
    // that text as an integer. Constants are refused too: the machine has to resolve such an
    // operand before it has a number, as VLF_LEVEL_DEBUG becomes 7 in the evaluation table.
    const Bad bad[] = {
        {COperand(), 0, "COperand::boolValue() cannot get a bool."},
        {COperand("1"), 0, "COperand::boolValue() cannot get a bool."},
        {COperand(COperand::TYPE_FIELD, "f"), 0, "COperand::boolValue() cannot get a bool."},
        {COperand(), 1, "COperand::StringValue() cannot get an integer."},
        {COperand(COperand::TYPE_OPERATOR, "PLUS"), 1,
         "COperand::StringValue() cannot get an integer."},
        {COperand(COperand::TYPE_FIELD, "f"), 1, "COperand::StringValue() cannot get an integer."},
        {COperand(COperand::TYPE_CONSTANT, "VLF_LEVEL_DEBUG"), 1,
         "COperand::StringValue() cannot get an integer."},
        {COperand(), 2, "COperand::StringValue() cannot get a string."},
    };
    for (const Bad& b : bad) {
        try {
            if (b.conversion == 0)
                b.operand.boolValue();
            else if (b.conversion == 1)
                b.operand.IntegerValue();
            else
                b.operand.StringValue();
            // ADD_FAILURE records the miss and goes on, so the remaining rows still run; FAIL
            // would leave the test at the first one.
            ADD_FAILURE() << "no exception for " << b.message;
        } catch (const CStackMachineException& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
    }
}

TEST(COperandTest, CopyKeepsKindAndValue) {
    COperand a(std::string("text"));
    COperand b = a;
    EXPECT_EQ(b.Kind(), COperand::TYPE_STRING);
    EXPECT_EQ(b.StringValue(), "text");
    COperand c;
    // c starts without a value, so assignment has to replace the kind together with the value. If
    // the kind stayed TYPE_NONE, IntegerValue would throw.
    c = COperand(int32_t(7));
    EXPECT_EQ(c.IntegerValue(), 7);
}

TEST(CStackMachineExceptionTest, CopiesMessage) {
    CStackMachineException e("boom");
    // Throwing a named exception object copies it, so the message has to travel with the copy for
    // handlers that compare what().
    CStackMachineException copy = e;
    EXPECT_STREQ(copy.what(), "boom");
}

} // namespace

} // namespace log_filter_test
