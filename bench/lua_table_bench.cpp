// The data-table parser beside the Lua 5.4 interpreter on the same generated table text, in the
// same run: throughput of LuaConfigParser::ParseText and of loading and running the text as a
// Lua chunk (both keep their result alive), the growth from 50k to 200k parent rows, the live
// heap each result holds, the allocations per row and per cell kind, and the read of one
// dictionary cell of 32k and 64k keys.
//
//   build-bench/bench/lua_table_bench [--rows=200000]
//
// The table: parent rows with a cell of each of the twenty kinds, one child row each, a child
// hash per parent row and a key hash over all of them; 200k parent rows make about 45 MB. The
// text is generated once per size and never copied by either side.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

extern "C" {
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
}

#include "RatioReporter.h"
#include "gamedata/LuaConfigParser.h"
#include "gamedata/LuaTableRows.h"

// --- a counting allocator: allocations and live bytes (usable sizes), for both sides ---
namespace {
std::atomic<long> g_allocs{0};
std::atomic<long> g_liveBytes{0};
void* Track(void* p) {
  if (p) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    g_liveBytes.fetch_add(static_cast<long>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
  return p;
}
// Must run before the block is freed, since the size is read from the block itself. g_allocs stays
// as it is: it counts requests made, not blocks alive.
void Untrack(void* p) {
  if (p) g_liveBytes.fetch_sub(static_cast<long>(malloc_usable_size(p)), std::memory_order_relaxed);
}
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // malloc(0) may return null, which would look like a failure here, so a request for 0 bytes
  // takes 1.
  if (void* p = Track(std::malloc(size ? size : 1))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void operator delete(void* p) noexcept {
  Untrack(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  ::operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  ::operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  ::operator delete(p);
}
#pragma GCC diagnostic pop

namespace {

using AppEntry::LuaConfigParser;
using gamedata_test::KindsRow;

// Lua's allocations through the same tally.
void* LuaAlloc(void*, void* ptr, size_t, size_t nsize) {
  // Lua's allocator contract: a new size of 0 means free and must return null, also when there is
  // no block.
  if (nsize == 0) {
    Untrack(ptr);
    std::free(ptr);
    return nullptr;
  }
  // The old size has to be taken off first: realloc may free or move the block, and its size can't
  // be read afterwards.
  Untrack(ptr);
  void* p = std::realloc(ptr, nsize);
  // After a failed realloc the old block is untouched and still Lua's, so its bytes go back into
  // the live total.
  if (!p) {
    Track(ptr);
    return nullptr;
  }
  g_liveBytes.fetch_add(static_cast<long>(malloc_usable_size(p)), std::memory_order_relaxed);
  // Only a request without an old block counts as an allocation; growing or shrinking one changes
  // the live bytes alone.
  if (!ptr) g_allocs.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// A linear congruential generator. Generate seeds it with the row count, so each size has the same
// text in every run.
struct Lcg {
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
  // Both ends are included: Int(-9, 9) takes Next() % 19, that is 0 to 18, and adds it to -9. hi
  // must not be below lo.
  int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
};

void Num(std::string& out, long long v) {
  // The longest value, -9223372036854775808, takes 20 characters and the terminator, so snprintf
  // cannot cut it.
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "%lld", v);
  out.append(buf, static_cast<size_t>(n));
}
// n counts halves: -5 gives -2.5 and 4 gives 2. The sign is written apart because -1 / 2 is 0 in
// integers, and -0.5 would lose it.
void Half(std::string& out, int n) {
  if (n < 0) out += '-';
  Num(out, std::abs(n) / 2);
  if (std::abs(n) % 2) out += ".5";
}

// The table text: valid for the parser and a valid Lua chunk returning the same table.
std::string Generate(int rows) {
  Lcg g{static_cast<uint64_t>(rows)};
  std::string t;
  t.reserve(static_cast<size_t>(rows) * 240);
  // The sections follow in a fixed order: header numbers, column names, parent rows, child rows,
  // child hash, key hash. The parent cells carry no names, so their order below must stay that of
  // KindsColumns().
  t += "return {\n{\n1,20,\n},\n{\n";
  for (const auto& c : gamedata_test::KindsColumns())
    t += "\"" + c + "\",";
  t += "\n},\n{\n";
  for (int r = 0; r < rows; ++r) {
    t += '{';
    Num(t, g.Int(0, 1 << 30));
    t += ',';
    Num(t, g.Int(-100000, 100000));
    t += ',';
    Num(t, static_cast<long long>(g.Next() % 100000000));
    t += ',';
    Half(t, g.Int(-9999, 9999));
    t += ',';
    t += g.Int(0, 1) ? "true," : "false,";
    t += "\"n";
    Num(t, r);
    t += "\",";
    t += '{';
    Num(t, g.Int(0, 99));
    t += ',';
    Num(t, g.Int(0, 99));
    t += ",},";
    t += '{';
    Num(t, g.Int(-9, 9));
    t += ',';
    Num(t, g.Int(-9, 9));
    t += ',';
    Num(t, g.Int(-9, 9));
    t += "},";
    t += '{';
    Half(t, g.Int(0, 99));
    t += ',';
    Half(t, g.Int(0, 99));
    t += "},";
    t += "{\"a\",\"b\"},";
    t += '{';
    Num(t, g.Int(0, 500));
    t += ',';
    Num(t, g.Int(0, 500));
    t += "},";
    t += '{';
    Half(t, g.Int(0, 99));
    t += ',';
    Half(t, g.Int(0, 99));
    t += "},";
    t += '{';
    Num(t, g.Int(0, 9));
    t += ",2,";
    Num(t, g.Int(0, 9));
    t += "},";
    t += "{0.5,1,";
    Half(t, g.Int(0, 99));
    t += "},";
    t += "{{1,2},{";
    Num(t, g.Int(0, 9));
    t += ",4}},";
    t += "{{0.5,1}},";
    t += "{{1,2,3},nil,},";
    t += "{{1,2,";
    Num(t, g.Int(0, 9));
    t += "}},";
    t += "{a=";
    Num(t, g.Int(0, 9));
    t += ",b=2,},";
    t += "{[\"k\"]=\"v\",},";
    t += "},\n";
  }
  t += "},\n{\n";
  for (int r = 0; r < rows; ++r) {
    t += "{";
    Num(t, r % 97);
    t += ",\"c\",";
    Half(t, g.Int(0, 99));
    t += ",{1,2},},\n";
  }
  t += "},\n{\n";
  // Rows are numbered from 1, as in Lua: r = 0 writes [1]={1,}, the parent's number with the list
  // of its child rows.
  for (int r = 0; r < rows; ++r) {
    t += '[';
    Num(t, r + 1);
    t += "]={";
    Num(t, r + 1);
    t += ",},\n";
  }
  t += "},\n{\n";
  // The key hash leads from a key to a row number: r = 0 writes [100000]=1, r = 5 writes
  // [100005]=6.
  for (int r = 0; r < rows; ++r) {
    t += '[';
    Num(t, 100000 + r);
    t += "]=";
    Num(t, r + 1);
    t += ',';
  }
  t += "\n},\n}\n";
  return t;
}

// A map node stays in place when others are added, so the returned reference stays valid. The find
// comes first so that a size already made isn't generated again.
const std::string& TextOf(int rows) {
  static std::map<int, std::string> texts;
  auto it = texts.find(rows);
  if (it == texts.end()) it = texts.emplace(rows, Generate(rows)).first;
  return it->second;
}

struct Figures {
  double oursLive = 0, luaLive = 0;
};
std::map<int, Figures> g_figures;

void BM_Parser(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& text = TextOf(rows);
  for (auto _ : state) {
    // No earlier table is alive here, so the difference taken after the parse is what the new
    // table holds, without scratch memory that the parser has already freed.
    const long before = g_liveBytes.load();
    auto table = LuaConfigParser::ParseText<int32_t, KindsRow>(text, "kinds");
    g_figures[rows].oursLive = static_cast<double>(g_liveBytes.load() - before);
    if (table.size() != static_cast<size_t>(rows)) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(table);
    state.PauseTiming();
    table = {};
    // Frees and merges the result's chunks here, not at the next parse's first large request.
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["live_MB"] = g_figures[rows].oursLive / 1e6;
}

void BM_Lua(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string& text = TextOf(rows);
  for (auto _ : state) {
    // Read before the state exists, so Lua's figure includes the state itself. No libraries are
    // opened, as the chunk is only a table constructor.
    const long before = g_liveBytes.load();
    lua_State* L = lua_newstate(LuaAlloc, nullptr);
    // Loading compiles the text; lua_pcall runs it and leaves the table as the one result on the
    // stack. A failure of either leaves its message there, which belongs to the state and must be
    // used before lua_close.
    if (luaL_loadbuffer(L, text.data(), text.size(), "kinds") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      lua_close(L);
      break;
    }
    state.PauseTiming();
    lua_gc(L, LUA_GCCOLLECT);  // the compiled chunk is garbage now; the table is held on the stack
    g_figures[rows].luaLive = static_cast<double>(g_liveBytes.load() - before);
    lua_close(L);
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["live_MB"] = g_figures[rows].luaLive / 1e6;
}

// Allocations of a parse per row, for rows of numbers, bools and vectors only (no key hash, no
// child rows), and per text and per list cell.
struct NumericRow {
  uint32_t u = 0;
  int32_t i = 0;
  int64_t l = 0;
  float f = 0;
  bool b = false;
  EliminateCore::Proto::Vector2_Int v2i;
  EliminateCore::Proto::Vector3_Float v3f;
  AppEntry::SharedText s;
  AppEntry::LuaList<int32_t> li;
  // Built at the first call and shared afterwards. The property names are the column names that
  // NumericTable writes, so the two must be changed together.
  static const AppEntry::LuaRowSchema& LuaSchema() {
    static const AppEntry::LuaRowSchema schema = AppEntry::LuaSchemaBuilder<NumericRow>("NumericRow")
                                                     .Property("u", &NumericRow::u)
                                                     .Property("i", &NumericRow::i)
                                                     .Property("l", &NumericRow::l)
                                                     .Property("f", &NumericRow::f)
                                                     .Property("b", &NumericRow::b)
                                                     .Property("v2i", &NumericRow::v2i)
                                                     .Property("v3f", &NumericRow::v3f)
                                                     .Property("s", &NumericRow::s)
                                                     .Property("li", &NumericRow::li)
                                                     .Build();
    return schema;
  }
};

// extra goes after the seven fixed cells and must bring its own commas. Left empty, the rows end
// before s and li. The value 123456789012 for l needs more than 32 bits.
std::string NumericTable(int rows, const char* extra) {
  std::string t =
      "return {\n{\n1,\n},\n{\n\"u\",\"i\",\"l\",\"f\",\"b\",\"v2i\",\"v3f\",\"s\",\"li\",\n},\n{\n";
  for (int r = 0; r < rows; ++r) {
    t += "{";
    Num(t, r);
    t += ",-5,123456789012,2.5,true,{1,2},{0.5,1,2},";
    t += extra;
    t += "},\n";
  }
  return t + "},\n";
}

void Allocations(benchmark::State& state, const char* extra) {
  const int rows = 10000;
  const std::string text = NumericTable(rows, extra);
  // Keeps the figure of the last pass, so work done once, such as building the schema, drops out
  // after the first.
  double perRow = 0;
  for (auto _ : state) {
    const long before = g_allocs.load();
    auto table = LuaConfigParser::ParseText<int32_t, NumericRow>(text);
    perRow = static_cast<double>(g_allocs.load() - before) / rows;
    benchmark::DoNotOptimize(table);
  }
  state.counters["allocs_per_row"] = perRow;
}
void BM_AllocsNumericBoolVectorCells(benchmark::State& state) {
  Allocations(state, "");
}
void BM_AllocsWithOneTextCell(benchmark::State& state) {
  // A text short enough to fit inside a string object may need no heap block, which would hide the
  // cost of the cell.
  Allocations(state, "\"a text longer than the small-string buffer\",");
}
void BM_AllocsWithOneListCell(benchmark::State& state) {
  Allocations(state, "nil,{1,2,3},");
}

// One dictionary cell of many distinct keys ("{k0=0,k1=1,...}"): its duplicate-key check must
// keep the read linear in the keys.
void BM_DictionaryCell(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  std::string cell = "{";
  for (int k = 0; k < keys; ++k) {
    cell += 'k';
    Num(cell, k);
    cell += '=';
    Num(cell, k);
    cell += ',';
  }
  cell += '}';
  for (auto _ : state) {
    auto dic = LuaConfigParser::TryParseDictionaryInt(cell);
    if (dic.size() != static_cast<size_t>(keys)) state.SkipWithError("wrong key count");
    benchmark::DoNotOptimize(dic);
  }
}

int g_rows = 200000;

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--rows=", 7) == 0) g_rows = std::atoi(argv[i] + 7);
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
    if (std::strncmp(argv[i], "--rows=", 7) != 0) args.push_back(argv[i]);
  const int small = g_rows / 4;
  benchmark::RegisterBenchmark("BM_Parser", BM_Parser)
      ->Arg(small)
      ->Arg(g_rows)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_Lua", BM_Lua)
      ->Arg(small)
      ->Arg(g_rows)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_DictionaryCell", BM_DictionaryCell)
      ->Arg(32000)
      ->Arg(64000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_AllocsNumericBoolVectorCells", BM_AllocsNumericBoolVectorCells)
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_AllocsWithOneTextCell", BM_AllocsWithOneTextCell)->Iterations(3);
  benchmark::RegisterBenchmark("BM_AllocsWithOneListCell", BM_AllocsWithOneListCell)->Iterations(3);
  int count = static_cast<int>(args.size());
  if (!RatioReporter::Initialize(count, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string s = "/" + std::to_string(small) + "/real_time",
                    l = "/" + std::to_string(g_rows) + "/real_time";
  reporter.PrintRatio("BM_Parser" + l, "BM_Lua" + l, "Lua / parser time at the large size (throughput ratio)",
                      "goal: >= 10");
  reporter.PrintRatio("BM_Parser" + s, "BM_Parser" + l, "parser growth, 4x rows", "linear: 4, goal <= 4.4");
  reporter.PrintRatio("BM_Lua" + s, "BM_Lua" + l, "Lua growth, 4x rows", "linear: 4");
  reporter.PrintRatio("BM_DictionaryCell/32000/real_time", "BM_DictionaryCell/64000/real_time",
                      "dictionary cell growth, 2x keys (32k to 64k)", "linear: 2");
  const Figures& f = g_figures[g_rows];
  std::printf(
      "text %.1f MB; live heap of the result at %d rows: parser %.1f MB, Lua %.1f MB (ratio %.2f, goal <= "
      "1)\n",
      static_cast<double>(TextOf(g_rows).size()) / 1e6, g_rows, f.oursLive / 1e6, f.luaLive / 1e6,
      f.luaLive > 0 ? f.oursLive / f.luaLive : 0.0);
  benchmark::Shutdown();
  return 0;
}
