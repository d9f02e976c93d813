// Evaluation of compiled attribute expressions beside the same computation in Lua 5.4, in one process
// with the same loop counts. Targets: at most 3x Lua's time per evaluation, and no heap allocation per
// evaluation for arithmetic on numbers. Allocations are counted twice: by operator new (C++ objects)
// and by the C allocator underneath it (which also sees Qt's string buffers); Lua's own are counted by
// its allocator function.
#include "runtime/model/Element.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Function.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

#include <QCoreApplication>
#include <QHash>

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdlib>
#include <memory>
#include <new>

// ---- Allocation counters ----

// Plain counters: the benchmark runs on one thread, and an atomic add per allocation would weigh on the
// allocating cases more than on the others.
namespace {
long long newCount = 0;
long long mallocCount = 0;
long long luaAllocCount = 0;
} // namespace

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);

extern "C" void* malloc(size_t size)
{
    ++mallocCount;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    ++mallocCount;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, size_t size)
{
    ++mallocCount;
    return __libc_realloc(pointer, size);
}

void* operator new(std::size_t size)
{
    ++newCount;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* pointer) noexcept
{
    std::free(pointer);
}

void operator delete[](void* pointer) noexcept
{
    std::free(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}

namespace {

using namespace vortelan;

// The stand-in for the values element: writable custom properties, stored per property.
class BenchValues : public Element
{
public:
    BenchValues() : Element(QString(), QString(), ElementType::values) {}

    void add(const char* name, const ExpressionValue& value)
    {
        Property* property = registerCustomProperty(QString::fromLatin1(name), customPropertyId);
        stored.insert(property, value);
    }

    bool getProperty(const Property& property, ExpressionValue& out) override
    {
        const auto found = stored.constFind(&property);
        if (found == stored.constEnd())
            return false;
        out = found.value();
        return true;
    }

    bool setProperty(const Property& property, const ExpressionValue& value) override
    {
        const auto found = stored.find(&property);
        if (found == stored.end())
            return false;
        found.value() = value;
        return true;
    }

    QHash<const Property*, ExpressionValue> stored;
};

// concat as a built-in would write it: the joined text built once, with its quotes.
int concat(Expression*, ExpressionNode*, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    if (arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    const QString first = arguments.at(0).toString();
    const QString second = arguments.at(1).toString();
    QString joined;
    joined.reserve(first.size() + second.size() + 2);
    joined += QLatin1Char('"');
    joined += first;
    joined += second;
    joined += QLatin1Char('"');
    result.setString(joined);
    return ExpressionOk;
}

void* luaAllocate(void*, void* pointer, size_t, size_t size)
{
    if (size == 0) {
        free(pointer);
        return nullptr;
    }
    ++luaAllocCount;
    return realloc(pointer, size);
}

struct Case
{
    const char* vortelan;
    const char* lua;
};

const Case cases[] = {
    {"values.a * 2 + values.b / 4 - 1", "return values.a * 2 + values.b / 4 - 1"},
    {"values.a > 3 && values.b <= 10 || values.c == 0", "return values.a > 3 and values.b <= 10 or values.c == 0"},
    {"if (values.a > 5) values.r = 1; else if (values.a > 2) values.r = 2; else values.r = 3",
     "if values.a > 5 then values.r = 1 elseif values.a > 2 then values.r = 2 else values.r = 3 end"},
    {"concat(concat(\"Trial \", values.n), \" of 10\")", "return \"Trial \" .. values.n .. \" of 10\""},
    {"(1 + 2) * 3 - 4 / 2", "return (1 + 2) * 3 - 4 / 2"},
};

// One Script for the whole run, as during an experiment.
struct World
{
    World()
    {
        script = std::make_unique<Script>();
        auto* values = new BenchValues;
        values->add("a", ExpressionValue(7));
        values->add("b", ExpressionValue(8.5));
        values->add("c", ExpressionValue(0));
        values->add("n", ExpressionValue(3));
        values->add("r", ExpressionValue(0));
        script->registerFunction(FunctionId::concat, &concat, true);
    }
    std::unique_ptr<Script> script;
};

World& world()
{
    static World instance;
    return instance;
}

void reportAllocations(benchmark::State& state, long long news, long long mallocs)
{
    const double iterations = double(state.iterations());
    state.counters["new/eval"] = benchmark::Counter(double(news) / iterations);
    state.counters["malloc/eval"] = benchmark::Counter(double(mallocs) / iterations);
}

void vortelanCase(benchmark::State& state)
{
    const Case& c = cases[state.range(0)];
    World& w = world();
    (void)w;
    Expression* expression = new Expression(nullptr, QString::fromUtf8(c.vortelan), -1);
    ExpressionValue result;
    if (!expression->evaluate(result)) {
        state.SkipWithError("the expression does not evaluate");
        return;
    }
    const long long news = newCount;
    const long long mallocs = mallocCount;
    for (auto _ : state) {
        expression->evaluate(result);
        benchmark::DoNotOptimize(result);
    }
    reportAllocations(state, newCount - news, mallocCount - mallocs);
    state.SetLabel(c.vortelan);
}

void luaCase(benchmark::State& state)
{
    const Case& c = cases[state.range(0)];
    lua_State* L = lua_newstate(&luaAllocate, nullptr);
    luaL_openlibs(L);
    lua_newtable(L);
    lua_pushinteger(L, 7);
    lua_setfield(L, -2, "a");
    lua_pushnumber(L, 8.5);
    lua_setfield(L, -2, "b");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "c");
    lua_pushinteger(L, 3);
    lua_setfield(L, -2, "n");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "r");
    lua_setglobal(L, "values");
    if (luaL_loadstring(L, c.lua) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    const long long luaAllocs = luaAllocCount;
    const long long mallocs = mallocCount;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_type(L, -1));
        lua_pop(L, 1);
    }
    const double iterations = double(state.iterations());
    state.counters["lua-alloc/eval"] = benchmark::Counter(double(luaAllocCount - luaAllocs) / iterations);
    state.counters["malloc/eval"] = benchmark::Counter(double(mallocCount - mallocs) / iterations);
    state.SetLabel(c.lua);
    lua_close(L);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Each case beside its twin, so that both sides meet the same load on the machine; the medians of
    // repeated runs are what to compare.
    const char* const names[] = {"arithmetic_with_properties", "comparisons", "if_chain", "text", "literal_arithmetic"};
    for (int i = 0; i < 5; ++i) {
        for (const bool lua : {false, true}) {
            const std::string name = std::string(names[i]) + (lua ? "/lua" : "/vortelan");
            benchmark::RegisterBenchmark(name.c_str(), lua ? luaCase : vortelanCase)
                ->Arg(i)
                ->Iterations(1000000)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
