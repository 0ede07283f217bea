// A list of listeners that may be changed while it is being walked. An
// iterator sees every element that stays in the list, never sees an
// element twice, skips elements removed ahead of it and sees elements
// appended during the walk (ForwardIterator) or not (EndLimitedIterator).
// Iterators register with the array, so removal and insertion adjust
// their positions. Not thread-safe: one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class nsTObserverArray_base {
 public:
  typedef size_t index_type;
  static const index_type NoIndex = index_type(-1);

 protected:
  struct Iterator_base {
    Iterator_base(index_type aPosition, Iterator_base* aNext) : mPosition(aPosition), mNext(aNext) {}
    index_type mPosition;  // next element to hand out
    Iterator_base* mNext;  // chain of live iterators
  };

  nsTObserverArray_base() : mIterators(nullptr) {}
  ~nsTObserverArray_base() = default;

  // Moves live iterators after an insertion (aAdjustment 1) or a
  // removal (-1) at aModPos.
  void AdjustIterators(index_type aModPos, int aAdjustment) {
    for (Iterator_base* it = mIterators; it; it = it->mNext) {
      if (it->mPosition > aModPos) it->mPosition = index_type(ptrdiff_t(it->mPosition) + aAdjustment);
    }
  }
  void ClearIterators() {
    for (Iterator_base* it = mIterators; it; it = it->mNext) it->mPosition = 0;
  }

  mutable Iterator_base* mIterators;
};

template <class T>
class nsTObserverArray : public nsTObserverArray_base {
 public:
  typedef T elem_type;

  nsTObserverArray() = default;
  nsTObserverArray(const nsTObserverArray&) = delete;
  nsTObserverArray& operator=(const nsTObserverArray&) = delete;

  index_type Length() const { return mArray.size(); }
  bool IsEmpty() const { return mArray.empty(); }
  const elem_type& ElementAt(index_type aIndex) const { return mArray[aIndex]; }
  elem_type& ElementAt(index_type aIndex) { return mArray[aIndex]; }
  elem_type SafeElementAt(index_type aIndex, const elem_type& aDefault) const {
    return aIndex < mArray.size() ? mArray[aIndex] : aDefault;
  }

  template <class Item>
  bool Contains(const Item& aItem) const {
    return IndexOf(aItem) != NoIndex;
  }
  template <class Item>
  index_type IndexOf(const Item& aItem, index_type aStart = 0) const {
    for (index_type i = aStart; i < mArray.size(); i++)
      if (mArray[i] == aItem) return i;
    return NoIndex;
  }

  template <class Item>
  void InsertElementAt(index_type aIndex, const Item& aItem) {
    if (aIndex > mArray.size()) aIndex = mArray.size();
    mArray.insert(mArray.begin() + ptrdiff_t(aIndex), elem_type(aItem));
    AdjustIterators(aIndex, 1);
  }
  // Iterators already past the front do not see the new element.
  template <class Item>
  void PrependElementUnlessExists(const Item& aItem) {
    if (!Contains(aItem)) InsertElementAt(0, aItem);
  }
  template <class Item>
  void AppendElement(const Item& aItem) {
    mArray.push_back(elem_type(aItem));
  }
  // False when the element is already present.
  template <class Item>
  bool AppendElementUnlessExists(const Item& aItem) {
    if (Contains(aItem)) return false;
    AppendElement(aItem);
    return true;
  }
  // Removes the first occurrence; false when absent.
  template <class Item>
  bool RemoveElement(const Item& aItem) {
    index_type index = IndexOf(aItem);
    if (index == NoIndex) return false;
    RemoveElementAt(index);
    return true;
  }
  void RemoveElementAt(index_type aIndex) {
    if (aIndex >= mArray.size()) return;
    mArray.erase(mArray.begin() + ptrdiff_t(aIndex));
    AdjustIterators(aIndex, -1);
  }
  void Clear() {
    mArray.clear();
    ClearIterators();
  }

  // Walks from the front; sees elements appended during the walk.
  class ForwardIterator : protected Iterator_base {
   public:
    explicit ForwardIterator(const nsTObserverArray& aArray)
        : Iterator_base(0, aArray.mIterators), mArray(const_cast<nsTObserverArray&>(aArray)) {
      aArray.mIterators = this;
    }
    ~ForwardIterator() {
      // Iterators are scoped, so the newest is unlinked first; walk the
      // chain anyway in case they were destroyed out of order.
      Iterator_base** link = &mArray.mIterators;
      while (*link && *link != this) link = &(*link)->mNext;
      if (*link) *link = mNext;
    }
    ForwardIterator(const ForwardIterator&) = delete;
    ForwardIterator& operator=(const ForwardIterator&) = delete;

    bool HasMore() const { return mPosition < mArray.Length(); }
    elem_type& GetNext() { return mArray.ElementAt(mPosition++); }

   protected:
    nsTObserverArray& mArray;
  };

  // Walks only the elements present when the walk began (minus removals).
  class EndLimitedIterator : public ForwardIterator {
   public:
    explicit EndLimitedIterator(const nsTObserverArray& aArray) : ForwardIterator(aArray), mEnd(aArray, aArray.Length()) {}
    bool HasMore() const { return this->mPosition < mEnd.Position(); }

   private:
    // An end marker that removals before it pull back.
    class EndMarker : protected Iterator_base {
     public:
      EndMarker(const nsTObserverArray& aArray, index_type aPos)
          : Iterator_base(aPos, aArray.mIterators), mArray(const_cast<nsTObserverArray&>(aArray)) {
        aArray.mIterators = this;
      }
      ~EndMarker() {
        Iterator_base** link = &mArray.mIterators;
        while (*link && *link != this) link = &(*link)->mNext;
        if (*link) *link = mNext;
      }
      index_type Position() const { return mPosition; }

     private:
      nsTObserverArray& mArray;
    };
    EndMarker mEnd;
  };

 private:
  std::vector<elem_type> mArray;
};

// The common walk: calls aFunc(element) for each listener, tolerating
// changes made by the calls.
template <class T, class Func>
inline void NS_ObserverArrayForEach(const nsTObserverArray<T>& aArray, Func aFunc) {
  typename nsTObserverArray<T>::ForwardIterator iter(aArray);
  while (iter.HasMore()) aFunc(iter.GetNext());
}
