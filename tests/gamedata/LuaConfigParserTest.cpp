// The data-table parser over whole tables: a fixture with child rows and every hash form (under
// LF and CRLF), a seeded round trip of rows of every cell kind, the table of errors, and where
// the table text comes from.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "bundles/ResMgr.h"
#include "core/DllFuncCaller.h"
#include "gamedata/LuaConfigParser.h"
#include "gamedata/LuaTableRows.h"
#include "support/EngineFixture.h"

namespace {

using AppEntry::LuaConfigParser;
using AppEntry::LuaDict;
using AppEntry::LuaList;
using AppEntry::LuaParseError;
using AppEntry::LuaRowSchema;
using AppEntry::LuaSchemaBuilder;
using AppEntry::SharedText;
using Kind = LuaParseError::Kind;
using namespace gamedata_test;

// The child row of Hero. Its columns are matched by name, and the first child column, sid,
// supplies the key under which a parent keeps the row.
struct Skill {
  int32_t sid = 0;
  int32_t lv = 0;
  static const LuaRowSchema& LuaSchema() {
    // The schema is built on the first call and lives until the program ends, so the returned
    // reference stays valid.
    static const LuaRowSchema s =
        LuaSchemaBuilder<Skill>("Skill").Property("sid", &Skill::sid).Property("lv", &Skill::lv).Build();
    return s;
  }
};

// Covers the ways a column can be bound: a plain member, a setter method, a property that cannot
// be set, and two members, pos4 and ratio, whose types have no cell type. Building the schema with
// those last three raises nothing. The error comes only when a table gives one of their columns a
// cell, so HeroTable leaves them out and the error cases name them.
struct Hero {
  int32_t id = 0;
  SharedText name;
  int32_t hp = 0;
  LuaList<int32_t> skills;
  LuaDict<int32_t> attrs;
  EliminateCore::Proto::Vector4_Float pos4;
  double ratio = 0;
  int32_t level = 0;
  // hp is bound through this method instead of its member, so each hp value checked below has gone
  // through the setter path.
  void SetHp(int32_t v) { hp = v; }
  std::unordered_map<int32_t, std::shared_ptr<Skill>> childDic;

  static const LuaRowSchema& LuaSchema() {
    static const LuaRowSchema s = LuaSchemaBuilder<Hero>("Hero")
                                      .Property("id", &Hero::id)
                                      .Property("name", &Hero::name)
                                      .Property("hp", &Hero::SetHp)
                                      .Property("skills", &Hero::skills)
                                      .Property("attrs", &Hero::attrs)
                                      .Property("pos4", &Hero::pos4)
                                      .Property("ratio", &Hero::ratio)
                                      .ReadOnly<int32_t>("level")
                                      .ChildDic(&Hero::childDic)
                                      .Build();
    return s;
  }
};

// A row type without child rows.
struct Plain {
  int32_t id = 0;
  static const LuaRowSchema& LuaSchema() {
    static const LuaRowSchema s = LuaSchemaBuilder<Plain>("Plain").Property("id", &Plain::id).Build();
    return s;
  }
};

// Child column 4 splits the six columns: id to skills belong to Hero, sid and lv to Skill. The
// first child-hash line goes to the first parent and takes child rows 1 and 2. The second line
// goes to the second parent and takes child row 3, whatever its keys 9 and 7 say. The third parent
// has no line and so gets no children. The last hash gives the table its keys, which differ from
// the id cells on purpose of the lookups below.
std::string HeroTable(const std::string& eol) {
  return LuaTableWriter::Write(4, {"id", "name", "hp", "skills", "sid", "lv"},
                               {{"1001", "\"Archer\"", "50", "{1,2}"},
                                {"1002", "\"Knight\""},
                                {"1003", "\"Ma\\\"ge, the Wise\"", "7a"}},
                               {{"11", "1"}, {"12"}, {"21", "3"}},
                               // positional, then keyed: the line keys are not used
                               {"[1001]={1,2,},", "[9]={[7]=3,},"}, "{[1001]=1,[2002]=2,[3003]=3,},", eol);
}

class LuaConfigParserTest : public testsupport::EngineTest {};

TEST_F(LuaConfigParserTest, ReadsChildRowsCompactRowsAndHashesUnderLfAndCrlf) {
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
    auto t = LuaConfigParser::ParseText<int32_t, Hero>(HeroTable(eol), "hero");
    ASSERT_EQ(t.size(), 3u);
    // The lookup key comes from the key hash and not from the id column: 2002 finds the row whose
    // id cell is 1002.
    const Hero& archer = *t.at(1001);
    const Hero& knight = *t.at(2002);
    const Hero& mage = *t.at(3003);
    EXPECT_EQ(archer.name, "Archer");
    EXPECT_EQ(archer.hp, 50);
    ASSERT_TRUE(archer.skills);
    EXPECT_EQ(archer.skills.ToVector(), (std::vector<int32_t>{1, 2}));
    // Compact rows keep the previous row's values, lists as the same object; a failed cell too.
    EXPECT_EQ(knight.id, 1002);
    EXPECT_EQ(knight.hp, 50);
    // Comparing the data pointers, not the contents, is what shows sharing, as an equal copy of
    // the list would fail here.
    EXPECT_EQ(knight.skills.data(), archer.skills.data());
    EXPECT_EQ(mage.hp, 50);
    // A backslash-quote neither ends the quoted text nor leaves it; the comma inside stays in it.
    EXPECT_EQ(mage.name.str(), "Ma\\\"ge, the Wise");
    // Child rows keyed by their first child column, by position of the child-hash line.
    ASSERT_EQ(archer.childDic.size(), 2u);
    // The 11 is the sid cell of the child row. The numbers 1 and 2 in the hash line merely select
    // the rows.
    EXPECT_EQ(archer.childDic.at(11)->lv, 1);
    EXPECT_EQ(archer.childDic.at(12)->lv, 1);  // compact child row
    ASSERT_EQ(knight.childDic.size(), 1u);
    EXPECT_EQ(knight.childDic.at(21)->lv, 3);
    EXPECT_TRUE(mage.childDic.empty());
  }
}

TEST_F(LuaConfigParserTest, TextKeysForChildrenAndTable) {
  // Keys are written both bare and quoted, in the child rows, the child hashes and the key hash,
  // and a quoted key is looked up without its quotes. Child rows 1 and 2 go to the first parent,
  // alpha, and row 3 to the second, beta.
  const std::string text =
      LuaTableWriter::Write(2, {"id", "title", "name", "n"}, {{"1", "\"A\""}, {"2", "\"B\""}},
                            {{"\"x\"", "5"}, {"y", "6"}, {"\"z\"", "7"}},
                            {"[\"k\"]={1,2,},", "[other]={[q]=3,},"}, "{[alpha]=1,[\"beta\"]=2,},");
  auto t = LuaConfigParser::ParseText<std::string, NamedRow>(text, "named");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t.at("alpha")->title, "A");
  EXPECT_EQ(t.at("beta")->title, "B");
  const auto& first = t.at("alpha")->children();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first.at("x")->n, 5);
  EXPECT_EQ(first.at("y")->n, 6);
  EXPECT_EQ(t.at("beta")->children().at("z")->n, 7);

  // Positional key hash: 1, 2, ... to the parent rows in order; a text without a sixth
  // section gives an empty table.
  const std::string positional =
      LuaTableWriter::Write(-1, {"id"}, {{"10"}, {"20"}, {"30"}}, {}, {}, "{1,3,2,},");
  auto p = LuaConfigParser::ParseText<int32_t, Plain>(positional, "plain");
  EXPECT_EQ(p.at(1)->id, 10);
  // In a positional hash the place is the key and the element is the row number: the second
  // element of {1,3,2,} is 3, so key 2 finds the third row, whose id is 30.
  EXPECT_EQ(p.at(2)->id, 30);
  EXPECT_EQ(p.at(3)->id, 20);
  // A later key-hash line replaces the table of an earlier one.
  const std::string twice =
      LuaTableWriter::Write(-1, {"id"}, {{"10"}, {"20"}}, {}, {}, "{[1]=1,[2]=2,},\n{[5]=2,},");
  auto later = LuaConfigParser::ParseText<int32_t, Plain>(twice, "plain");
  // A size of 1 shows that keys 1 and 2 from the first line are gone and were not merged with key
  // 5.
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later.at(5)->id, 20);
  EXPECT_TRUE(
      (LuaConfigParser::ParseText<int32_t, Plain>("return {\n{\n1,\n},\n{\n\"id\",\n},\n{\n{1,},\n},\n"))
          .empty());
}

TEST_F(LuaConfigParserTest, ScannerEdges) {
  // A NUL ends the text; a '}' as the very last character closes its section and ends it.
  std::string text = LuaTableWriter::Write(-1, {"id"}, {{"1"}}, {}, {}, "{[5]=1,},");
  // The length 9 is needed because a string built from the bare literal would stop at the NUL and
  // append nothing.
  auto withNul = text + std::string("\0{garbage", 9);
  EXPECT_EQ((LuaConfigParser::ParseText<int32_t, Plain>(withNul)).at(5)->id, 1);
  // Removes the last closing brace with its comma and everything after it, so that the parse below
  // can put back a bare brace as the final character.
  const std::string cut = text.substr(0, text.rfind("},"));  // ends in "...\n}"
  // Makes sure the cut fell on a closing line of its own. A cut inside the key-hash line would
  // leave a comma at the end, and the parse below would test something else.
  EXPECT_EQ(cut.back(), '\n');
  EXPECT_EQ((LuaConfigParser::ParseText<int32_t, Plain>(cut + "}")).at(5)->id, 1);
  // Lines shorter than two characters are ignored in the row and hash sections; characters are
  // the text's 16-bit units, so a line of one accented or CJK character is short too, also after
  // a section-closing '}' and the whole character it takes.
  for (const std::string line : {"x", "\xC3\xA9", "\xE5\x90\x8D"}) {
    // The three lines are 1, 2 and 3 bytes long but one 16-bit unit each. A length counted in
    // bytes would take the last two for row lines and refuse them for lacking a brace.
    SCOPED_TRACE(line);
    // The short line stands in six places: before the row, right after two closing braces, and on
    // lines of its own in the sections that follow. The single row and key must come through as if
    // it were not there.
    const std::string text = "return {\n1,\n},\n\"id\",\n},\n{\n" + line + "\n{5,},\n}," + line + "\n" +
                             line + "\n},\n" + line + "\n}" + line + "\n" + line + "\n{[7]=1,},\n},\n";
    auto t = LuaConfigParser::ParseText<int32_t, Plain>(text);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.at(7)->id, 5);
  }
  // Two units make a row line: two characters, or one outside the 16-bit range.
  for (const std::string line : {"\xE5\x90\x8D\xE5\x90\x8D", "\xC3\xA9!", "\xF0\x9F\x98\x80"}) {
    // The lines are 6, 3 and 4 bytes long and two units each, the last one as a surrogate pair.
    // That is enough to be read as a row, and none of them starts with a brace.
    try {
      (void)LuaConfigParser::ParseText<int32_t, Plain>("return {\n1,\n},\n\"id\",\n},\n" + line + "\n");
      ADD_FAILURE() << line;
    } catch (const LuaParseError& e) {
      EXPECT_EQ(e.kind(), Kind::Line);
      // The message repeats the line unchanged, so its multi-byte characters have to survive the
      // error path whole.
      EXPECT_EQ(std::string(e.what()), "line error:" + line);
    }
  }
  // A header with one integer: every column belongs to the row type, child rows start at 0.
  auto t = LuaConfigParser::ParseText<int32_t, Hero>(
      LuaTableWriter::Write(-1, {"id", "sid"}, {{"1"}}, {}, {}, "{[1]=1,},"), "hero");
  // sid is no Hero property. With no child column it counts as a parent column, and an unknown
  // name raises nothing here.
  EXPECT_EQ(t.at(1)->id, 1);
  // A first integer -1 counts as none: the next one is set apart in its place, so "-1,4," has no
  // child columns either and a parent row may fill column 4.
  std::string minusOne = LuaTableWriter::Write(4, {"id", "name", "hp", "skills", "sid"},
                                               {{"1", "\"A\"", "2", "{}", "3"}}, {}, {}, "{[1]=1,},");
  // The header is patched by hand to put -1 in front of the 4. Should the writer's header change,
  // find returns npos and replace throws, so the patch cannot be skipped silently.
  minusOne.replace(minusOne.find("\n1,4,\n"), 6, "\n-1,4,\n");
  auto m = LuaConfigParser::ParseText<int32_t, Hero>(minusOne, "hero");
  // The row fills its fifth cell, column index 4. With 4 in force as the child column that cell
  // would raise InvalidCast, as in the error table below.
  EXPECT_EQ(m.at(1)->hp, 2);
}

// --- the round trip: random rows of every cell kind, written, parsed back, equal ---

template <class V>
LuaList<V> ToList(const std::vector<V>& v) {
  // An empty vector still gets a list from Make(0), because SameList asks both sides to be present
  // and an empty cell must read as a list without items.
  auto list = LuaList<V>::Make(v.size());
  std::copy(v.begin(), v.end(), list.mutableData());
  return list;
}
template <class V>
LuaDict<V> ToDict(const std::unordered_map<std::string, V>& m) {
  // The entries follow the hash map's order, which need not be the order in the cell, so the
  // comparison in SameDict may meet the same entries arranged differently.
  auto entries = LuaList<typename LuaDict<V>::Entry>::Make(m.size());
  size_t i = 0;
  for (const auto& kv : m)
    entries.mutableData()[i++] = kv;
  return LuaDict<V>(std::move(entries));
}

// Draws all random data from one generator, so a seed fixes the whole table. An added or removed
// draw changes everything drawn after it. The cells have to stay within what the readers accept,
// or the parse raises or keeps an old value.
struct RoundTrip {
  std::mt19937 rng;
  explicit RoundTrip(uint32_t seed) : rng(seed) {}

  // Both bounds are included. The standard fixes the output of mt19937 but not that of the
  // distribution, so a seed gives the same rows only with the same standard library.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  // Halves read back exactly under the float rule.
  std::pair<float, std::string> Float() {
    const int n = Int(-4000, 4000);
    // The sign is written separately because the integer part can lose it: n = -1 gives a / 2 = 0
    // and the text -0.5. n = 0 is written as plain 0, which reads as positive zero and so matches
    // the bits of the expected value.
    const int a = std::abs(n);
    return {static_cast<float>(n) / 2.0f, (n < 0 ? "-" : "") + std::to_string(a / 2) + (a % 2 ? ".5" : "")};
  }
  std::string Word(bool commas) {
    // The alphabet has no quote, backslash or comma, so a word can be put between quotes as it is.
    static const char kChars[] = "abcXYZ019_ ";
    std::string w;
    // sizeof counts the closing NUL as well: 12 bytes for 11 characters, which makes sizeof kChars
    // - 2 = 10 the last valid index.
    for (int k = Int(0, 8); k > 0; --k)
      w += kChars[Int(0, sizeof kChars - 2)];
    // Only the plain text cell may hold a comma. List readers split at commas even inside quotes,
    // so words for lists and dictionaries are drawn with commas set to false.
    if (commas && Int(0, 3) == 0) w += ",x";
    return w;
  }
  template <class F>
  std::string List(int n, F&& item) {
    // Both spellings of an empty value are used. item is not called in this case, so the expected
    // container that the callback fills stays empty too.
    if (n == 0) return Int(0, 1) ? "nil" : "{}";
    std::string out = "{";
    // The comma after the last item is optional, and the coin toss covers both forms: {1,2} and
    // {1,2,} must read alike.
    for (int k = 0; k < n; ++k)
      out += item() + (k + 1 < n || Int(0, 1) ? "," : "");
    return out + "}";
  }

  // One row's cells and the row they must read back as.
  std::vector<std::string> Row(KindsRow& r) {
    // Cells are matched to columns by position, so the order of the push_back calls has to follow
    // KindsColumns(). Each step sets the expected field and writes the same value as text.
    std::vector<std::string> c;
    // The upper bound stays under the reader's own limit, which refuses 2147483650 although a
    // uint32_t could hold it.
    r.u = static_cast<uint32_t>(Int(0, INT32_MAX));
    c.push_back(std::to_string(r.u));
    r.i = Int(INT32_MIN, INT32_MAX);
    c.push_back(std::to_string(r.i));
    // Starts at 0 because the Int64 reader takes no minus sign.
    r.l = std::uniform_int_distribution<int64_t>(0, INT64_MAX)(rng);
    c.push_back(std::to_string(r.l));
    auto [f, ft] = Float();
    r.f = f;
    c.push_back(ft);
    r.b = Int(0, 1);
    c.push_back(r.b ? "true" : "false");
    std::string w = Word(true);
    r.s = SharedText(w);
    c.push_back("\"" + w + "\"");
    auto lu = std::make_shared<std::vector<uint32_t>>();
    c.push_back(List(Int(0, 4), [&] {
      lu->push_back(static_cast<uint32_t>(Int(0, 1 << 30)));
      return std::to_string(lu->back());
    }));
    r.lu = ToList(*lu);
    auto li = std::make_shared<std::vector<int32_t>>();
    c.push_back(List(Int(0, 4), [&] {
      li->push_back(Int(-1000, 1000));
      return std::to_string(li->back());
    }));
    r.li = ToList(*li);
    auto lf = std::make_shared<std::vector<float>>();
    c.push_back(List(Int(0, 4), [&] {
      auto [v, t] = Float();
      lf->push_back(v);
      return t;
    }));
    r.lf = ToList(*lf);
    auto ls = std::make_shared<std::vector<SharedText>>();
    c.push_back(List(Int(0, 4), [&] {
      std::string t = Word(false);
      ls->push_back(SharedText(t));
      return "\"" + t + "\"";
    }));
    r.ls = ToList(*ls);
    // A braced list is evaluated from left to right, so x is drawn before y on each compiler.
    r.v2i = {Int(-99, 99), Int(-99, 99)};
    c.push_back("{" + std::to_string(r.v2i.x) + "," + std::to_string(r.v2i.y) + "}");
    auto [fx, fxt] = Float();
    auto [fy, fyt] = Float();
    r.v2f = {fx, fy};
    // This cell ends in a comma and the integer vector above does not, which covers both spellings
    // for vectors.
    c.push_back("{" + fxt + "," + fyt + ",}");
    r.v3i = {Int(-9, 9), Int(-9, 9), Int(-9, 9)};
    c.push_back("{" + std::to_string(r.v3i.x) + "," + std::to_string(r.v3i.y) + "," +
                std::to_string(r.v3i.z) + "}");
    auto [gx, gxt] = Float();
    r.v3f = {gx, 0, 1};
    c.push_back("{" + gxt + ",0,1}");
    auto lv2i = std::make_shared<std::vector<Vector2_Int>>();
    c.push_back(List(Int(0, 3), [&] {
      lv2i->push_back({Int(0, 9), Int(0, 9)});
      return "{" + std::to_string(lv2i->back().x) + "," + std::to_string(lv2i->back().y) + "}";
    }));
    r.lv2i = ToList(*lv2i);
    auto lv2f = std::make_shared<std::vector<Vector2_Float>>();
    c.push_back(List(Int(0, 3), [&] {
      auto [v, t] = Float();
      lv2f->push_back({v, v});
      return "{" + t + "," + t + "}";
    }));
    r.lv2f = ToList(*lv2f);
    auto lv3i = std::make_shared<std::vector<Vector3_Int>>();
    c.push_back(List(Int(0, 3), [&] {
      lv3i->push_back({1, Int(0, 5), 3});
      return "{1," + std::to_string(lv3i->back().y) + ",3}";
    }));
    r.lv3i = ToList(*lv3i);
    auto lv3f = std::make_shared<std::vector<Vector3_Float>>();
    c.push_back(List(Int(0, 3), [&] {
      auto [v, t] = Float();
      lv3f->push_back({v, 0, v});
      return "{" + t + ",0," + t + "}";
    }));
    r.lv3f = ToList(*lv3f);
    auto di = std::make_shared<std::unordered_map<std::string, int32_t>>();
    // The running number keeps the keys of a dictionary distinct, since a repeated key would raise
    // an error. It carries on into the text dictionary below.
    int k = 0;
    c.push_back(List(Int(0, 3), [&] {
      std::string key = "k" + std::to_string(k++);
      (*di)[key] = Int(-50, 50);
      return key + "=" + std::to_string((*di)[key]);
    }));
    r.di = ToDict(*di);
    auto ds = std::make_shared<std::unordered_map<std::string, SharedText>>();
    c.push_back(List(Int(0, 3), [&] {
      // The brackets and quotes are part of the key that is read, as {[1]=2} gives the key [1].
      // The expected map therefore uses the same full text. k is advanced only when the map entry
      // is made, after this line has used it.
      std::string key = "[\"t" + std::to_string(k) + "\"]";
      std::string value = Word(false);
      (*ds)["[\"t" + std::to_string(k++) + "\"]"] = SharedText(value);
      return key + "=\"" + value + "\"";
    }));
    r.ds = ToDict(*ds);
    return c;
  }
};

template <class V>
bool SameList(const LuaList<V>& a, const LuaList<V>& b) {
  // Both lists have to be present. Without that test, two lists that were never set could pass as
  // equal and hide a cell that was not read.
  return a && b && a == b;
}
template <class V>
bool SameDict(const LuaDict<V>& a, const LuaDict<V>& b) {
  return a && b && a == b;
}

void ExpectSameRow(const KindsRow& got, const KindsRow& want) {
  EXPECT_EQ(got.u, want.u);
  EXPECT_EQ(got.i, want.i);
  EXPECT_EQ(got.l, want.l);
  // Compares bits because == takes -0 and 0 as the same value.
  EXPECT_EQ(std::bit_cast<uint32_t>(got.f), std::bit_cast<uint32_t>(want.f));
  EXPECT_EQ(got.b, want.b);
  EXPECT_EQ(got.s, want.s);
  EXPECT_TRUE(SameList(got.lu, want.lu));
  EXPECT_TRUE(SameList(got.li, want.li));
  EXPECT_TRUE(SameList(got.lf, want.lf));
  EXPECT_TRUE(SameList(got.ls, want.ls));
  EXPECT_EQ(got.v2i, want.v2i);
  EXPECT_EQ(got.v2f, want.v2f);
  EXPECT_EQ(got.v3i, want.v3i);
  EXPECT_EQ(got.v3f, want.v3f);
  EXPECT_TRUE(SameList(got.lv2i, want.lv2i));
  EXPECT_TRUE(SameList(got.lv2f, want.lv2f));
  EXPECT_TRUE(SameList(got.lv3i, want.lv3i));
  EXPECT_TRUE(SameList(got.lv3f, want.lv3f));
  EXPECT_TRUE(SameDict(got.di, want.di));
  EXPECT_TRUE(SameDict(got.ds, want.ds));
}

// Builds the expected rows and the table text side by side, parses the text once, and compares
// each row and its children under the key that was written for it.
TEST_F(LuaConfigParserTest, SeededRoundTripOfEveryCellKind) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    RoundTrip g(seed);
    const int n = 60;
    std::vector<KindsRow> want(n);
    // full keeps the complete cells of each row, written what goes into the text after trailing
    // cells are left out.
    std::vector<std::vector<std::string>> full, written, childRows;
    std::vector<std::string> childHashes;
    std::vector<std::vector<std::pair<int32_t, float>>> wantChildren(n);
    std::vector<int32_t> ids;
    std::string keyHash = "{";
    int childCount = 0;
    for (int r = 0; r < n; ++r) {
      full.push_back(g.Row(want[r]));
      // The compact form: trailing cells equal to the row before may be left out.
      std::vector<std::string> line = full.back();
      // Compares with the full form of the row before, since its written form may be shorter and
      // have no cell in this column. Only a run at the end can go, so the loop stops at the first
      // cell that differs or when the coin says so. The first row has nothing to inherit from and
      // stays complete.
      if (r > 0)
        while (!line.empty() && g.Int(0, 1) && line.back() == full[r - 1][line.size() - 1])
          line.pop_back();
      written.push_back(line);
      ids.push_back(r * 7 + 1000);
      // Row numbers count from 1, so row r is written as r + 1: the first element is [1000]=1, the
      // second [1007]=2.
      keyHash += "[" + std::to_string(ids.back()) + "]=" + std::to_string(r + 1) + ",";
      // Children, keyed by cid, listed positionally or keyed (those keys are not used).
      const bool keyed = g.Int(0, 1);
      std::string hash = "[" + std::to_string(r) + "]={";
      for (int c = g.Int(0, 3); c > 0; --c) {
        // c differs by at least 1 and so cid by at least 10 among the children of one parent,
        // which keeps their keys distinct. The same cid may occur under two parents, as c = 1 in
        // row 10 and c = 2 in row 0 both give 20. That is allowed because each parent has its own
        // dictionary.
        const int32_t cid = c * 10 + r;
        auto [cf, cft] = g.Float();
        childRows.push_back({std::to_string(cid), "\"c\"", cft, "{" + std::to_string(cid) + "}"});
        wantChildren[r].push_back({cid, cf});
        // Numbers the child rows through the whole table, not per parent, because the hash lines
        // refer to them that way.
        ++childCount;
        hash += (keyed ? "[" + std::to_string(c) + "]=" : "") + std::to_string(childCount) + ",";
      }
      childHashes.push_back(hash + "},");
    }
    keyHash += "},";
    const std::string text =
        LuaTableWriter::Write(kKindsChildColumn, KindsColumns(), written, childRows, childHashes, keyHash);
    auto t = LuaConfigParser::ParseText<int32_t, KindsRow>(text, "kinds");
    ASSERT_EQ(t.size(), static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
      SCOPED_TRACE(r);
      const KindsRow& got = *t.at(ids[r]);
      ExpectSameRow(got, want[r]);
      // Together with the lookups below, equal sizes mean that no child is missing and none was
      // given to the wrong parent.
      ASSERT_EQ(got.children().size(), wantChildren[r].size());
      for (auto [cid, cf] : wantChildren[r]) {
        ASSERT_TRUE(got.children().count(cid));
        EXPECT_EQ(got.children().at(cid)->cf, cf);
        // The list cell repeats the cid, which ties the list to its own child row and shows a
        // value left over from the row before.
        EXPECT_EQ(got.children().at(cid)->cli.ToVector(), std::vector<int32_t>{cid});
      }
    }
  }
}

// --- errors ---

struct ErrorCase {
  // One faulty table with the error it must raise. A null message means that only the kind is
  // checked.
  const char* what;
  std::string text;
  Kind kind;
  const char* message;  // a part of the error's text
};

// With the default child column 4, sid and lv are child columns. Passing -1 leaves the table
// without child columns, which the cases that fill or replace the later columns need.
std::string HeroWith(std::vector<std::vector<std::string>> rows,
                     std::vector<std::vector<std::string>> children, std::vector<std::string> childHashes,
                     std::string keyHash, int childColumn = 4,
                     std::vector<std::string> columns = {"id", "name", "hp", "skills", "sid", "lv"}) {
  return LuaTableWriter::Write(childColumn, columns, rows, children, childHashes, keyHash);
}

TEST_F(LuaConfigParserTest, ErrorsOfThePartAndTheGuards) {
  // Row numbers start at 1 and run over the parent rows and then the child rows. With one parent
  // and one child, key-hash number 2 lands on the child and raises InvalidCast. Child-hash numbers
  // start at the first child, so 0 lands on the last parent and raises the same. A number outside
  // both groups raises IndexOutOfRange, and the largest and smallest int32_t must do so too
  // instead of wrapping round to a valid row.
  const std::vector<ErrorCase> cases = {
      {"row without '{'", "return {\n1,\n},\n\"id\",\n},\n1,},\n", Kind::Line, "line error:1,},"},
      {"row without '},'", "return {\n1,\n},\n\"id\",\n},\n{1,}\n", Kind::Line, "line error:{1,}"},
      {"parent cell beyond the columns", HeroWith({{"1", "a", "2", "{}", "3", "4", "5"}}, {}, {}, "", -1),
       Kind::NullReference, "file:hero, line:9"},
      {"child cell beyond the columns", HeroWith({{"1"}}, {{"1", "2", "3"}}, {}, ""), Kind::NullReference,
       "file:hero, line:12"},
      {"child rows far past the columns", HeroWith({{"1"}}, {{"1"}}, {}, "", 2147483647), Kind::NullReference,
       "file:hero"},
      {"parent cell in a child column", HeroWith({{"1", "a", "2", "{}", "7"}}, {}, {}, ""), Kind::InvalidCast,
       "child"},
      {"no cell type: value vector", HeroWith({{"1", "{1,2,3,4}"}}, {}, {}, "", -1, {"id", "pos4"}),
       Kind::KeyNotFound, "was not present"},
      {"no cell type: other", HeroWith({{"1", "0.5"}}, {}, {}, "", -1, {"id", "ratio"}), Kind::KeyNotFound,
       nullptr},
      {"property without setter", HeroWith({{"1", "3"}}, {}, {}, "", -1, {"id", "level"}), Kind::NoSetter,
       nullptr},
      {"failed dictionary cell", HeroWith({{"1", "{a=x}"}}, {}, {}, "", -1, {"id", "attrs"}),
       Kind::Dictionary, "TryParseDictionary: Dictonary value type"},
      {"duplicate dictionary key", HeroWith({{"1", "{a=1,a=2}"}}, {}, {}, "", -1, {"id", "attrs"}),
       Kind::DuplicateKey, nullptr},
      {"child-hash key that does not read", HeroWith({{"1"}}, {{"1"}}, {"[x]={1,},"}, ""), Kind::HashKey,
       "Lua parse : hash key error"},
      {"'=' inside brackets", HeroWith({{"1"}}, {}, {}, "{[a=1]=1,},"), Kind::HashBracket,
       "Lua parse : hash error"},
      {"row number not an integer", HeroWith({{"1"}}, {}, {}, "{[1]=x,},"), Kind::HashRowNumber,
       "Lua parse: hash error"},
      {"keyed element without key", HeroWith({{"1"}}, {}, {}, "{[x]=1,},"), Kind::MissingKey, nullptr},
      {"duplicate hash key", HeroWith({{"1"}, {"2"}}, {}, {}, "{[1]=1,[1]=2,},"), Kind::DuplicateKey,
       "Key: 1"},
      {"duplicate child key", HeroWith({{"1"}}, {{"5"}, {"5"}}, {"[1]={1,2,},"}, ""), Kind::DuplicateKey,
       "Key: 5"},
      {"row number past the rows", HeroWith({{"1"}}, {}, {}, "{[1]=9,},"), Kind::IndexOutOfRange, nullptr},
      {"row number 0", HeroWith({{"1"}}, {}, {}, "{[1]=0,},"), Kind::IndexOutOfRange, nullptr},
      {"negative row number", HeroWith({{"1"}}, {}, {}, "{[1]=-2147483648,},"), Kind::IndexOutOfRange,
       nullptr},
      {"largest row number", HeroWith({{"1"}}, {}, {}, "{[1]=2147483647,},"), Kind::IndexOutOfRange, nullptr},
      {"child row number past the rows", HeroWith({{"1"}}, {{"1"}}, {"[1]={2,},"}, ""), Kind::IndexOutOfRange,
       nullptr},
      {"child row number reaching the parents", HeroWith({{"1"}}, {{"1"}}, {"[1]={0,},"}, ""),
       Kind::InvalidCast, nullptr},
      {"child hash without child column", HeroWith({{"1"}}, {}, {"[1]={},"}, "", -1), Kind::IndexOutOfRange,
       nullptr},
      {"child column past the columns", HeroWith({{"1"}}, {}, {"[1]={},"}, "", 40), Kind::IndexOutOfRange,
       nullptr},
      {"key hash reaching a child row", HeroWith({{"1"}}, {{"1"}}, {}, "{[1]=2,},"), Kind::InvalidCast,
       "not of the value type"},
      {"more child hashes than parents", HeroWith({{"1"}}, {{"1"}}, {"[1]={1,},", "[2]={1,},"}, ""),
       Kind::InvalidCast, nullptr},
      {"child hashes past every row", HeroWith({{"1"}}, {}, {"[1]={},", "[2]={},"}, ""),
       Kind::IndexOutOfRange, nullptr},
      {"'}' right before a line feed joins the next line",
       "return {\n1,\n},\n\"id\",\n},\n{\n{1,},\n}\n{2,},\n},\n", Kind::Line, "line error:}"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      (void)LuaConfigParser::ParseText<int32_t, Hero>(c.text, "hero");
      // Reached only when the parse returned, which would otherwise pass unnoticed because the
      // checks sit in the catch block.
      ADD_FAILURE() << "no error";
    } catch (const LuaParseError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      // Tested first because find must not be given a null pointer.
      if (c.message) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    }
  }
  // Positional keys are numbers: a text-keyed table refuses them; a row type without child rows
  // has no prototype for child rows.
  for (const std::string& text : {HeroWith({{"1"}}, {}, {}, "{1,},", -1, {"id"}),
                                  LuaTableWriter::Write(-1, {"id"}, {{"1"}}, {{"1"}}, {}, "")}) {
    try {
      (void)LuaConfigParser::ParseText<std::string, Plain>(text, "plain");
      ADD_FAILURE() << text;
    } catch (const LuaParseError& e) {
      EXPECT_TRUE(e.kind() == Kind::MissingKey || e.kind() == Kind::NullReference) << e.what();
    }
  }
  // A call after a failed one parses as the first.
  EXPECT_EQ((LuaConfigParser::ParseText<int32_t, Hero>(HeroTable("\n"))).size(), 3u);
}

// --- where the text comes from ---

TEST_F(LuaConfigParserTest, TextFromTheHookInBundleModeAndFromFilesOtherwise) {
  using DezezOvuridIrived::ResMgr;
  const std::string table = LuaTableWriter::Write(-1, {"id"}, {{"4"}}, {}, {}, "{[1]=1,},");
  testsupport::TempDir package;
  MakeEngine(package.path());

  ResMgr::IS_AB_MODE = true;
  ResMgr::IsLuaDebugMode = false;
  // In bundle mode a table that cannot be had gives an empty result. File mode raises FileNotFound
  // instead, as checked further down.
  EXPECT_FALSE((LuaConfigParser::Parse<int32_t, Plain>("plain")));  // hook not bound: nothing, no error
  std::vector<std::string> asked;
  // The hook holds references to asked and table, which are locals of this test, so it has to be
  // unbound before the test returns.
  AppEntry::DllFuncCaller::_readLuaFileStringFromAssetBundleDel = [&](const std::string& name) {
    asked.push_back(name);
    return std::optional<std::string>(table);
  };
  EXPECT_EQ((LuaConfigParser::Parse<int32_t, Plain>("plain"))->at(1)->id, 4);
  EXPECT_FALSE((LuaConfigParser::Parse<int32_t, Plain>("../secret")));
  // The hook receives the name with its folder and without an extension. The single entry also
  // shows that "../secret" was turned down before the hook was called.
  EXPECT_EQ(asked, std::vector<std::string>{"DataTable/plain"});
  AppEntry::DllFuncCaller::_readLuaFileStringFromAssetBundleDel = nullptr;

  // From here the same name stands for _LuaScripts/DataTable/plain.lua under the package folder.
  // That file starts with a UTF-8 byte order mark, which must not disturb the first line.
  ResMgr::IS_AB_MODE = false;
  package.Write("_LuaScripts/DataTable/plain.lua", "\xEF\xBB\xBF" + table);
  package.Write("secret.lua", table);
  EXPECT_EQ((LuaConfigParser::Parse<int32_t, Plain>("plain"))->at(1)->id, 4);
  // Two folders up from DataTable is the package folder, where secret.lua does exist. FileNotFound
  // for that name therefore means that the path was refused, while "none" is simply absent.
  for (const char* missing : {"none", "../../secret"}) {
    try {
      (void)LuaConfigParser::Parse<int32_t, Plain>(missing);
      ADD_FAILURE() << missing;
    } catch (const LuaParseError& e) {
      EXPECT_EQ(e.kind(), Kind::FileNotFound) << missing;
    }
  }
  // Both overloads give no value here, although the plain table exists and has an id column.
  EXPECT_FALSE(LuaConfigParser::ParseValue("plain", "id", "x").has_value());
  EXPECT_FALSE(LuaConfigParser::ParseValue("plain", "id", "k2", "x").has_value());
}

}  // namespace
