// Atoms: one word per text, across the three forms, shared safely between threads.
#include <frelm/atom.h>
#include <frelm/per_thread.h>
#include <frelm/prefs.h>

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

using frelm::Atom;

TEST(Atom, OneWordPerText) {
    struct Case { const char* text; } cases[] = {{"disabled"}, {"a"}, {"abcdefg"}, {"a-twenty-two-char-name"}, {""}};
    for (const auto& c : cases) {
        // One atom is made from a C string and the other from a std::string; both must lead to the
        // same word. Since the word stands for the text, comparing words is enough to compare
        // atoms.
        Atom a(c.text), b(std::string(c.text));
        EXPECT_EQ(a.word(), b.word()) << c.text;
        EXPECT_EQ(a.view(), c.text);
        EXPECT_EQ(a.hash(), b.hash());
    }
    EXPECT_NE(Atom("Class").word(), Atom("class").word());  // no case folding
    EXPECT_TRUE(Atom("ABC").eq_ignore_ascii_case(Atom("abc")));
    EXPECT_EQ(Atom("MiXeD-Case-Name").to_ascii_lowercase(), Atom("mixed-case-name"));
    EXPECT_TRUE(Atom().empty());
    // An atom built from an empty text and a default-constructed one are the same value.
    EXPECT_EQ(Atom(""), Atom());
}

TEST(Atom, DynamicEntriesLiveUntilTheLastRelease) {
    const std::string name = "a-twenty-two-char-name";
    // Counts are compared with this starting value, as other atoms may be alive in the process.
    std::size_t before = Atom::dynamic_count();
    {
        Atom first(name);
        std::uint64_t word = first.word();
        {
            Atom second(name);
            EXPECT_EQ(second.word(), word);
            // The second atom shares the entry of the first, so two atoms add just one to the
            // count.
            EXPECT_EQ(Atom::dynamic_count(), before + 1);
        }
        EXPECT_EQ(first.view(), name);  // still valid after the other release
        Atom copy = first;
        // Covers copying and moving: a copy needs its own hold on the entry, and the moved-from
        // atom must not release it again. An error in either would show in the word here or in the
        // final count.
        Atom moved = std::move(copy);
        EXPECT_EQ(moved.word(), word);
    }
    EXPECT_EQ(Atom::dynamic_count(), before);
}

// The four threads cycle through the same seven names, so one thread may drop the last hold on a
// name while another is asking for it.
TEST(Atom, ThreadsInternAndReleaseTheSameNames) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                Atom a("shared-dynamic-name-" + std::to_string(i % 7));
                Atom b = a;
                // ASSERT_EQ returns from the thread's lambda alone; the other threads carry on and
                // the join below still works.
                ASSERT_EQ(a.word(), Atom(a.view()).word());
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(Atom("shared-dynamic-name-1").view(), "shared-dynamic-name-1");
}

// A thread's own object (a style pass's scratch style, a node block cache) holds atoms:
// each thread gets its own, and it is destroyed when the thread ends, holding what the
// thread left in it, so the atoms it held are released then.
TEST(Atom, PerThreadObjectsEndWithTheirThread) {
    struct Held {
        std::vector<Atom> atoms;
    };
    const std::size_t before = Atom::dynamic_count();
    std::vector<const Held*> objects(4);
    // Without the wait, a thread could end before another starts, and the later object might be
    // given the same address. The address comparison below would then fail for no good reason.
    std::latch all_made(std::ptrdiff_t(objects.size()));  // every thread alive until all have one
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < objects.size(); ++t) {
        threads.emplace_back([&objects, &all_made, t] {
            Held& held = frelm::per_thread<Held>();
            EXPECT_EQ(&frelm::per_thread<Held>(), &held) << "one object per thread";
            for (int i = 0; i < 50; ++i)
                held.atoms.emplace_back("thread-" + std::to_string(t) + "-name-" + std::to_string(i));
            // Each thread writes its own slot in a vector sized beforehand, so no lock is needed.
            objects[t] = &held;
            all_made.arrive_and_wait();
        });
    }
    for (auto& t : threads) t.join();
    // The objects no longer exist after the joins, so their addresses are compared and not
    // dereferenced.
    for (std::size_t t = 0; t < objects.size(); ++t)
        for (std::size_t u = t + 1; u < objects.size(); ++u) EXPECT_NE(objects[t], objects[u]);
    // A thread's thread-local objects are destroyed before join returns, so the 200 atoms made by
    // the four threads are gone by now.
    EXPECT_EQ(Atom::dynamic_count(), before) << "each thread's object released its atoms as the thread ended";
}

TEST(Prefs, NamedValuesAndThePoolSize) {
    frelm::set_pref("layout.grid.enabled", true);
    frelm::set_pref("layout.threads", std::int32_t(-1));
    EXPECT_EQ(frelm::get_pref("layout.grid.enabled"), frelm::PrefValue(true));
    EXPECT_EQ(frelm::get_pref("layout.threads"), frelm::PrefValue(std::int32_t(-1)));
    EXPECT_FALSE(frelm::get_pref("layout.unknown"));
    // A setting of -1 derives the size from the CPU count: 4 gives 3, 8 gives 6, 64 is held at 6,
    // and 1 or 2 give no pool. Settings of 0 and 1 also mean no pool. Larger ones are taken as
    // given whatever the CPU count, up to 6, so 9 becomes 6.
    struct Case { std::int32_t pref; unsigned cpus; unsigned expected; } cases[] = {
        {-1, 2, 0}, {-1, 8, 6}, {-1, 4, 3}, {-1, 1, 0}, {-1, 64, 6}, {0, 8, 0}, {1, 8, 0}, {4, 1, 4}, {9, 1, 6},
    };
    for (const auto& c : cases) EXPECT_EQ(frelm::style_pool_size(c.pref, c.cpus), c.expected) << c.pref << " " << c.cpus;
}
