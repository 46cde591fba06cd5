/*
 * Exercises the list classes in turn: the plain pointer list, the lists that can own objects or
 * memory records, the string list, and the list that finds items by a 64-bit id. Two kinds of item
 * serve for most of it. Integers cast to pointers are enough where order and count matter, while
 * Counted objects add to a shared counter when destroyed and so show who freed what. The tests of
 * a lock held elsewhere use events to make sure one thread has it before the other tries.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rowName.h"
#include "unaClasses.h"

namespace {

// Such an item points at nothing, so it may only go into a list that does not free or read its
// items.
unaListItem itemOf(uintptr_t value) { return reinterpret_cast<unaListItem>(value); }
uintptr_t valueOf(unaListItem item) { return reinterpret_cast<uintptr_t>(item); }

std::vector<uintptr_t> valuesOf(unaList& list) {
  std::vector<uintptr_t> values;
  for (uint32_t i = 0; i < list.count(); ++i) values.push_back(valueOf(list.get(static_cast<int32_t>(i))));
  return values;
}

// Counts its own destructions.
struct Counted : unaObject {
  explicit Counted(std::atomic<int>& gone, int64_t id = 0) : gone_(gone), id(id) {}
  ~Counted() override { gone_.fetch_add(1); }
  // The counter must outlive each object that refers to it. The tests declare it before their
  // list, so the list is destroyed first.
  std::atomic<int>& gone_;
  int64_t id;
};

TEST(List, capacityGrowsAndShrinksInStepsOf256AndKeepsSmallStorage) {
  unaList list;
  for (uintptr_t i = 1; i <= 300; ++i) list.add(itemOf(i));
  EXPECT_EQ(list.count(), 300u);
  // 300 items do not fit in one step of 256, so two are taken.
  EXPECT_EQ(list.capacity(), 512u);
  while (list.count() > 10) list.removeByIndex(0);
  EXPECT_EQ(list.capacity(), 256u);
  // 290 items were removed from the front of 1 to 300, which leaves 291 in first place.
  EXPECT_EQ(valueOf(list.get(0)), 291u);
  while (list.count() > 0) list.removeByIndex(0);
  EXPECT_EQ(list.capacity(), 0u);
  list.add(itemOf(5));
  EXPECT_EQ(list.capacity(), 256u);
  EXPECT_EQ(valueOf(list.get(0)), 5u);
}

TEST(List, emptyingALargeListGivesItsStorageBack) {
  unaList list;
  for (uintptr_t i = 0; i < 5000; ++i) list.add(itemOf(i));
  // 5000 items need 20 steps, since 19 * 256 is 4864; 20 * 256 is 5120.
  EXPECT_EQ(list.capacity(), 5120u);
  list.clear();
  EXPECT_EQ(list.capacity(), 0u);
  list.add(itemOf(1));
  EXPECT_EQ(list.count(), 1u);
}

TEST(List, insertAtCountAppendsAndBeyondCountFails) {
  unaList list;
  list.add(itemOf(1));
  list.add(itemOf(2));
  EXPECT_EQ(list.insert(2, itemOf(3)), 2);
  // The list holds three items by now, so 3 would still append but 4 would leave a gap.
  EXPECT_EQ(list.insert(4, itemOf(9)), -1);
  EXPECT_EQ(list.insert(-1, itemOf(9)), -1);
  EXPECT_EQ(list.insert(0, itemOf(0)), 0);
  EXPECT_EQ(valuesOf(list), (std::vector<uintptr_t>{0, 1, 2, 3}));
}

TEST(List, theHasItemsEventFollowsTheContents) {
  unaList list;
  EXPECT_FALSE(list.hasItemsEvent().waitFor(0));
  list.add(itemOf(1));
  EXPECT_TRUE(list.hasItemsEvent().waitFor(0));
  list.add(itemOf(2));
  list.removeByIndex(0);
  // Set by hand, so that the cleared state checked below can only come from the removal and not
  // from the earlier waits.
  list.hasItemsEvent().setState(true);
  list.removeByIndex(0);
  EXPECT_FALSE(list.hasItemsEvent().waitFor(0)) << "removing the only item clears the event";
}

struct ReleaseCase {
  const char* name;
  bool owns;
  uint32_t mode;
  bool destroyed;
};

class ObjectListRelease : public testing::TestWithParam<ReleaseCase> {};

TEST_P(ObjectListRelease, destroysTheObjectOnlyWhenTheModeSaysFree) {
  const ReleaseCase& c = GetParam();
  std::atomic<int> gone{0};
  // A bare pointer, because who deletes it depends on the row: the list, or the test at its end.
  auto* object = new Counted(gone);
  {
    unaObjectList list(c.owns);
    list.add(object);
    EXPECT_TRUE(list.removeByIndex(0, c.mode));
    EXPECT_EQ(list.count(), 0u);
    // Checked while the list still exists, so the count reflects the removal and not the list's
    // destructor.
    EXPECT_EQ(gone.load(), c.destroyed ? 1 : 0);
  }
  if (!c.destroyed) {
    EXPECT_EQ(gone.load(), 0) << "destroying the list must not free an item it no longer holds";
    delete object;
  }
}

// Mode keep and mode free settle the matter whatever the list owns; ifOwned is the one that
// follows the owning flag. That is why ownedMode0 spares the object and notOwnedMode1 destroys it.
INSTANTIATE_TEST_SUITE_P(Modes, ObjectListRelease,
                         testing::Values(ReleaseCase{"ownedMode2", true, unalrm_ifOwned, true},
                                         ReleaseCase{"ownedMode0", true, unalrm_keep, false},
                                         ReleaseCase{"ownedMode1", true, unalrm_free, true},
                                         ReleaseCase{"notOwnedMode2", false, unalrm_ifOwned, false},
                                         ReleaseCase{"notOwnedMode1", false, unalrm_free, true}),
                         rowName);

TEST(ObjectList, destructionFreesOwnedItemsOnly) {
  std::atomic<int> gone{0};
  // On the stack, so a list that wrongly freed it would delete memory that did not come from new.
  // Its own destruction comes after the check and is not part of the 2.
  Counted kept(gone);
  {
    unaObjectList owning(true);
    owning.add(new Counted(gone));
    owning.add(new Counted(gone));
    unaObjectList borrowing(false);
    borrowing.add(&kept);
  }
  EXPECT_EQ(gone.load(), 2);
}

TEST(ObjectList, setItemReleasesTheReplacedObject) {
  std::atomic<int> gone{0};
  unaObjectList list(true);
  list.add(new Counted(gone));
  list.setItem(0, new Counted(gone));
  // One is the replaced object; its successor stays alive until the list goes.
  EXPECT_EQ(gone.load(), 1);
  EXPECT_EQ(list.count(), 1u);
}

TEST(List, aPlainListNeverFreesAndKeepsTheReferenceDuringRelease) {
  std::atomic<int> gone{0};
  Counted object(gone);
  unaList list(false);
  list.add(&object);
  // Releasing does not take the item out of the list, and a plain list does not free it even when
  // the mode says so.
  list.releaseItem(0, unalrm_free);
  EXPECT_EQ(list.get(0), &object);
  list.removeByIndex(0, unalrm_free);
  list.add(&object);
  list.clear(unalrm_free);
  EXPECT_EQ(gone.load(), 0);
}

TEST(List, onItemReleaseMayChangeTheModeAndOnItemRemoveSeesTheIndex) {
  std::atomic<int> gone{0};
  auto* spared = new Counted(gone);
  std::vector<int32_t> removed;
  {
    unaObjectList list(true);
    list.add(new Counted(gone));
    list.add(spared);
    // The mode is passed by reference, so the callback can overrule the owning flag for one item.
    // The item is still in the list at this moment, which is what lets get(index) find it.
    list.onItemRelease = [&](int32_t index, uint32_t& mode) {
      if (list.get(index) == spared) mode = unalrm_keep;
    };
    list.onItemRemove = [&](int32_t index) { removed.push_back(index); };
    list.clear();
    // Both callbacks are taken off before the list is destroyed, so its destructor cannot call
    // back into them.
    list.onItemRelease = nullptr;
    list.onItemRemove = nullptr;
  }
  EXPECT_EQ(gone.load(), 1);
  EXPECT_EQ(removed, (std::vector<int32_t>{1, 0})) << "clear removes the last item first";
  delete spared;
}

TEST(List, removeItemAndIndexOf) {
  unaList list;
  for (uintptr_t v : {10, 20, 30, 20}) list.add(itemOf(v));
  EXPECT_EQ(list.indexOf(itemOf(20)), 1);
  EXPECT_EQ(list.indexOf(itemOf(99)), -1);
  // Of two equal items only the first is removed: 10, 20, 30, 20 becomes 10, 30, 20.
  EXPECT_TRUE(list.removeItem(itemOf(20)));
  EXPECT_FALSE(list.removeItem(itemOf(99)));
  EXPECT_EQ(valuesOf(list), (std::vector<uintptr_t>{10, 30, 20}));
  // Index 3 equals the count. Insert accepts that as an append, but there is nothing there to
  // remove.
  EXPECT_FALSE(list.removeByIndex(3));
  EXPECT_FALSE(list.removeByIndex(-1));
  EXPECT_EQ(list.count(), 3u);
}

TEST(List, reverseAndCopyFrom) {
  unaList a, b;
  for (uintptr_t v : {1, 2, 3, 4, 5}) a.add(itemOf(v));
  a.reverse();
  EXPECT_EQ(valuesOf(a), (std::vector<uintptr_t>{5, 4, 3, 2, 1}));
  b.add(itemOf(9));
  // The copy replaces what b held, so the 9 is gone and the result is the number of items copied.
  EXPECT_EQ(b.copyFrom(&a), 5u);
  EXPECT_EQ(valuesOf(b), valuesOf(a));
  EXPECT_EQ(b.copyFrom(nullptr), 0u);
}

struct ArrayCase {
  const char* name;
  uint32_t mode;
  int32_t index;
  std::vector<uintptr_t> expected;
};

class AddFromArray : public testing::TestWithParam<ArrayCase> {};

TEST_P(AddFromArray, placesTheItemsAsTheModeSays) {
  const ArrayCase& c = GetParam();
  unaList list;
  for (uintptr_t v : {'A', 'B', 'C'}) list.add(itemOf(v));
  const unaListItem xy[] = {itemOf('X'), itemOf('Y')};
  // The size is in bytes, not items. The call returns 0 even for the unknown mode, so the result
  // does not tell whether anything was added.
  EXPECT_EQ(list.addFromArray(xy, sizeof(xy), c.mode, c.index), 0);
  EXPECT_EQ(valuesOf(list), c.expected);
}

// Overwriting may run past the end: at index 2, X replaces C and Y extends the list to four items.
// An insert at 7 appends, unlike insert(), which refuses an index beyond the count.
INSTANTIATE_TEST_SUITE_P(Modes, AddFromArray,
                         testing::Values(ArrayCase{"append", unalam_append, 0, {'A', 'B', 'C', 'X', 'Y'}},
                                         ArrayCase{"insertAt1", unalam_insert, 1, {'A', 'X', 'Y', 'B', 'C'}},
                                         ArrayCase{"insertBeyondEnd", unalam_insert, 7, {'A', 'B', 'C', 'X', 'Y'}},
                                         ArrayCase{"overwriteAt2", unalam_overwrite, 2, {'A', 'B', 'X', 'Y'}},
                                         ArrayCase{"overwriteAt0", unalam_overwrite, 0, {'X', 'Y', 'C'}},
                                         ArrayCase{"replaceAll", unalam_replaceAll, 0, {'X', 'Y'}},
                                         ArrayCase{"unknownMode", 9, 0, {'A', 'B', 'C'}}),
                         rowName);

TEST(List, addFromArrayWithANegativeSizeReadsTheCountFirst) {
  unaList list;
  // With a negative size the first element is the count: 2 means that 7 and 8 are taken. The 99 is
  // there to show up if one too many is read.
  const unaListItem counted[] = {itemOf(2), itemOf(7), itemOf(8), itemOf(99)};
  list.addFromArray(counted, -1);
  EXPECT_EQ(valuesOf(list), (std::vector<uintptr_t>{7, 8}));
  list.addFromArray(nullptr, 16);
  list.addFromArray(counted, 0);
  EXPECT_EQ(list.count(), 2u);
}

TEST(List, lockNonEmpty) {
  unaList list;
  EXPECT_FALSE(unaList::lockNonEmpty(nullptr));
  EXPECT_FALSE(unaList::lockNonEmpty(&list));
  list.add(itemOf(1));
  // On success the lock is held on return and the caller has to give it back, so a true result
  // needs an unlock and a false one does not.
  ASSERT_TRUE(unaList::lockNonEmpty(&list));
  list.unlock();
}

TEST(List, aLockHeldByAnotherThreadMakesOperationsFailAfterTheTimeout) {
  unaList list;
  list.lockTimeout = 30;
  list.add(itemOf(1));
  unaEvent held(true, false), done(true, false);
  std::thread holder([&] {
    list.lock();
    held.setState(true);
    done.waitFor(INFINITE);
    list.unlock();
  });
  // Without this wait the calls below could get the lock before the holder does, and succeed.
  held.waitFor(INFINITE);
  EXPECT_EQ(list.add(itemOf(2)), -1);
  // Insert tells a lock it could not get, -2, from a bad index, -1. For indexOf a timeout looks
  // the same as an item that is not there.
  EXPECT_EQ(list.insert(0, itemOf(2)), -2);
  EXPECT_EQ(list.indexOf(itemOf(1)), -1);
  EXPECT_FALSE(list.removeByIndex(0));
  // The count can be read while the other thread has the lock, and shows that the failed calls
  // changed nothing.
  EXPECT_EQ(list.count(), 1u);
  done.setState(true);
  holder.join();
  EXPECT_EQ(list.add(itemOf(2)), 1);
}

TEST(List, noLockingNeverWaits) {
  unaList list;
  list.noLocking = true;
  list.lockTimeout = 0;
  unaEvent held(true, false), done(true, false);
  std::thread other([&] {
    list.lock();
    held.setState(true);
    done.waitFor(INFINITE);
  });
  held.waitFor(INFINITE);
  // The other thread called lock() and has not called unlock(), yet a zero timeout succeeds: with
  // noLocking set there is nothing to wait for.
  EXPECT_TRUE(list.lock(0));
  done.setState(true);
  other.join();
}

TEST(List, concurrentAddsAndRemovesKeepEveryItem) {
  unaList list;
  constexpr uintptr_t perThread = 2000;
  // An add that fails on the lock has to be repeated, or the item is lost and the consumer waits
  // for a total that is not reached. The bases keep the two ranges apart: 1 to 2000 and 100000 to
  // 101999.
  auto producer = [&](uintptr_t base) {
    for (uintptr_t i = 0; i < perThread; ++i)
      while (list.add(itemOf(base + i)) < 0) {
      }
  };
  std::atomic<uintptr_t> taken{0};
  std::thread a(producer, 1), b(producer, 100000);
  std::thread consumer([&] {
    while (taken.load() < 2 * perThread) {
      // The lock is kept from the check to the removal, so the item found is still there. The
      // removal takes the lock again on the same thread, which therefore has to be allowed.
      if (unaList::lockNonEmpty(&list, 1000)) {
        list.removeByIndex(0);
        taken.fetch_add(1);
        list.unlock();
      }
    }
  });
  a.join();
  b.join();
  consumer.join();
  EXPECT_EQ(list.count(), 0u);
}

TEST(RecordList, freesRecordsOnReleaseWhenOwning) {
  // ASan reports a leak or a double free if the records are mishandled.
  unaRecordList owning(true);
  owning.add(allocBlock(16));
  owning.add(allocBlock(32));
  owning.removeByIndex(0);
  EXPECT_EQ(owning.count(), 1u);

  // Added twice to a list that does not own it: once removed, once left for the destructor. Either
  // one freeing it would make the freeBlock at the end a double free.
  void* kept = allocBlock(8);
  {
    unaRecordList borrowing(false);
    borrowing.add(kept);
    borrowing.removeByIndex(0);
    borrowing.add(kept);
  }
  freeBlock(kept);
}

TEST(StringList, keepsTextsAsLengthPrefixedRecords) {
  unaStringList list;
  EXPECT_EQ(list.addText("hello"), 0);
  EXPECT_EQ(list.addText(""), 1);
  EXPECT_EQ(list.getText(0), "hello");
  EXPECT_EQ(list.getText(1), "");
  // An index past the end also reads as an empty text, so only the count tells it from the stored
  // empty text at 1.
  EXPECT_EQ(list.getText(2), "");
  EXPECT_EQ(unaStringList::recordText(list.get(0)), "hello");
  list.setTextItem(1, "world");
  EXPECT_EQ(list.getText(1), "world");
}

TEST(StringList, findsNamesWithoutCaseButOnlyWholeNames) {
  unaStringList list;
  list.addText("Rate=22050");
  list.addText("Channels=2");
  list.addText("chan=1=x");
  EXPECT_EQ(list.indexOfName("RATE"), 0);
  EXPECT_EQ(list.indexOfName("chan"), 2) << "Channels= merely begins with the name";
  // The value starts after the first equals sign, so later ones belong to it.
  EXPECT_EQ(list.getValue("CHAN"), "1=x");
  EXPECT_EQ(list.indexOfName("bits"), -1);
  EXPECT_EQ(list.getValue("bits"), "");
  list.setValue("rate", "44100");
  // The whole text is replaced, name included: "Rate" takes the spelling of the call.
  EXPECT_EQ(list.getText(0), "rate=44100");
  list.setValue("bits", "16");
  EXPECT_EQ(list.getText(3), "bits=16");
  unaStringList empty;
  EXPECT_EQ(empty.indexOfName("x"), -1);
}

struct LinesCase {
  const char* name;
  const char* text;
  std::vector<std::string> lines;
};

class SetText : public testing::TestWithParam<LinesCase> {};

TEST_P(SetText, splitsLines) {
  unaStringList list;
  // Must be gone afterwards, since setText replaces the contents. The empty row depends on it.
  list.addText("old");
  list.setText(GetParam().text);
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < list.count(); ++i) lines.push_back(list.getText(static_cast<int32_t>(i)));
  EXPECT_EQ(lines, GetParam().lines);
}

// Two break characters in a row count as one break, whether "\r\n" or "\n\n". Three newlines are
// thus a pair and a single, with one empty line between them. A break at the very end adds no
// empty line.
INSTANTIATE_TEST_SUITE_P(Breaks, SetText,
                         testing::Values(LinesCase{"crlf", "a\r\nb", {"a", "b"}},
                                         LinesCase{"lflf", "a\n\nb", {"a", "b"}}, LinesCase{"cr", "a\rb\r", {"a", "b"}},
                                         LinesCase{"threeBreaks", "a\n\n\nb", {"a", "", "b"}},
                                         LinesCase{"lastLineWhole", "one\ntwo words", {"one", "two words"}},
                                         LinesCase{"empty", "", {}}),
                         rowName);

// Items are Counted objects; their ids are their id field.
class CountedIdList : public unaIdList {
public:
  CountedIdList() : unaIdList(true) {}
  // The items are freed here because getId is virtual: once the base destructor runs, calls no
  // longer reach this class's version.
  ~CountedIdList() override { destroyItems(); }
  int64_t getId(unaListItem item) override { return static_cast<Counted*>(static_cast<unaObject*>(item))->id; }
};

// Goes through unaObject so that the pointer stored is the one getId casts back from.
unaListItem asItem(Counted* c) { return static_cast<unaObject*>(c); }

TEST(IdList, findsItemsByTheirFull64BitId) {
  std::atomic<int> gone{0};
  CountedIdList list;
  // Both ids have 7 in their low 32 bits, so a comparison cut to 32 bits would confuse them, and a
  // search for plain 7 must find neither.
  auto* low = new Counted(gone, 0x0000000100000007ll);
  auto* high = new Counted(gone, 0x0000000200000007ll);
  list.add(asItem(low));
  list.add(asItem(high));
  EXPECT_EQ(list.indexOfId(0, 0x0000000100000007ll), 0);
  EXPECT_EQ(list.indexOfId(0, 0x0000000200000007ll), 1);
  EXPECT_EQ(list.itemById(0, 100, 0x0000000200000007ll), asItem(high));
  EXPECT_EQ(list.itemById(0, 100, 7), nullptr);
  // The search starts at index 2, past the matching item at 1.
  EXPECT_EQ(list.indexOfId(2, 0x0000000200000007ll), -1);
}

TEST(IdList, idsFollowTheirItemsThroughInsertRemoveAndReverse) {
  std::atomic<int> gone{0};
  CountedIdList list;
  list.add(asItem(new Counted(gone, 10)));
  list.add(asItem(new Counted(gone, 30)));
  EXPECT_EQ(list.insert(1, asItem(new Counted(gone, 20))), 1);
  EXPECT_EQ(list.indexOfId(0, 20), 1);
  EXPECT_EQ(list.indexOfId(0, 30), 2);
  list.removeByIndex(0);
  EXPECT_EQ(gone.load(), 1);
  EXPECT_EQ(list.indexOfId(0, 20), 0);
  EXPECT_EQ(list.indexOfId(0, 30), 1);
  // After the removal 20 and 30 are left, and turning them round must move their ids too.
  list.reverse();
  EXPECT_EQ(list.indexOfId(0, 30), 0);
  EXPECT_EQ(list.indexOfId(0, 20), 1);
  EXPECT_EQ(list.count(), 2u);
}

TEST(IdList, addingADuplicateIdReplacesTheOlderItemUnlessAllowed) {
  std::atomic<int> gone{0};
  CountedIdList list;
  auto* first = new Counted(gone, 5);
  list.add(asItem(first));
  list.add(asItem(new Counted(gone, 5)));
  EXPECT_EQ(list.count(), 1u);
  EXPECT_EQ(gone.load(), 1) << "the replaced owned item is freed";
  // The item has the same id as itself. Treating it as a duplicate to be freed would destroy the
  // object being added.
  list.add(list.get(0));
  EXPECT_EQ(list.count(), 1u) << "re-adding the same item keeps it alive";
  EXPECT_EQ(gone.load(), 1);
  list.allowDuplicates = true;
  list.add(asItem(new Counted(gone, 5)));
  EXPECT_EQ(list.count(), 2u);
}

TEST(IdList, addFromArrayRecomputesTheIds) {
  std::atomic<int> gone{0};
  CountedIdList list;
  list.add(asItem(new Counted(gone, 1)));
  const unaListItem more[] = {asItem(new Counted(gone, 2)), asItem(new Counted(gone, 3))};
  // The two new items go in front, so the ids run 2, 3, 1 and the old item's id has to move from 0
  // to 2.
  list.addFromArray(more, sizeof(more), unalam_insert, 0);
  EXPECT_EQ(list.indexOfId(0, 2), 0);
  EXPECT_EQ(list.indexOfId(0, 3), 1);
  EXPECT_EQ(list.indexOfId(0, 1), 2);
}

}  // namespace
