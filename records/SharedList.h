#pragma once
// An immutable list whose copies share one array and whose elements may be shared with other
// lists, so a record that many others name is held once. It reads as a const std::vector<T>;
// nothing changes a list or its elements after it is made.
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

template <class T>
class TSharedList {
 public:
  using TItems = std::vector<std::shared_ptr<const T>>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator() = default;
    explicit const_iterator(typename TItems::const_iterator AAt) : FAt(AAt) {}
    const T& operator*() const { return **FAt; }
    const T* operator->() const { return FAt->get(); }
    const_iterator& operator++() {
      ++FAt;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(FAt++); }
    bool operator==(const const_iterator& AOther) const { return FAt == AOther.FAt; }
    bool operator!=(const const_iterator& AOther) const { return FAt != AOther.FAt; }

   private:
    typename TItems::const_iterator FAt;
  };

  TSharedList() = default;
  // AItems holds no null element.
  explicit TSharedList(TItems AItems) : FItems(std::make_shared<const TItems>(std::move(AItems))) {}
  // Each element a copy of its own.
  TSharedList(std::initializer_list<T> AItems) {
    TItems items;
    items.reserve(AItems.size());
    for (const T& item : AItems) items.push_back(std::make_shared<const T>(item));
    FItems = std::make_shared<const TItems>(std::move(items));
  }

  std::size_t size() const { return Items().size(); }
  bool empty() const { return Items().empty(); }
  const T& operator[](std::size_t I) const { return *Items()[I]; }
  const T& front() const { return *Items().front(); }
  const_iterator begin() const { return const_iterator(Items().begin()); }
  const_iterator end() const { return const_iterator(Items().end()); }
  // The element at I as held, for a list that names it again.
  const std::shared_ptr<const T>& Shared(std::size_t I) const { return Items()[I]; }
  const TItems& Items() const {
    static const TItems none;
    return FItems ? *FItems : none;
  }

 private:
  std::shared_ptr<const TItems> FItems;  // null: empty
};
