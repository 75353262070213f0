#pragma once

// The member list of a channel view: member entries (prefix symbols followed
// by the nickname) in member order. Read it like a list of texts; change it
// through the member operations (members.hpp).
//
// Entries live in slots with their sort keys cached, and the order is a list
// of slot numbers, so that placing one entry in a 4096-member list moves a
// few kilobytes of numbers instead of thousands of texts. An index by name key
// finds a member without reading the others.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/member_keys.hpp"

namespace quorvel::protocol {

class MemberList {
    struct Slot {
        std::string entry;
        std::string key;  // folded name part, valid under the list's key stamp
        std::size_t rank = 0;
    };

  public:
    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;

        const_iterator() = default;
        reference operator*() const { return (*list_)[pos_]; }
        pointer operator->() const { return &(*list_)[pos_]; }
        reference operator[](difference_type n) const { return (*list_)[pos_ + n]; }
        const_iterator& operator++() { return ++pos_, *this; }
        const_iterator operator++(int) { return {list_, pos_++}; }
        const_iterator& operator--() { return --pos_, *this; }
        const_iterator operator--(int) { return {list_, pos_--}; }
        const_iterator& operator+=(difference_type n) { return pos_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return pos_ -= n, *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const_iterator a, const_iterator b) {
            return static_cast<difference_type>(a.pos_) - static_cast<difference_type>(b.pos_);
        }
        friend bool operator==(const_iterator a, const_iterator b) { return a.pos_ == b.pos_; }
        friend auto operator<=>(const_iterator a, const_iterator b) { return a.pos_ <=> b.pos_; }

      private:
        friend class MemberList;
        const_iterator(const MemberList* list, std::size_t pos) : list_(list), pos_(pos) {}

        const MemberList* list_ = nullptr;
        std::size_t pos_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string;
    using size_type = std::size_t;

    MemberList() = default;
    // The entries in the order given, which need not be member order.
    MemberList(std::initializer_list<std::string_view> entries);

    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const std::string& operator[](std::size_t pos) const { return slots_[order_[pos]].entry; }
    const std::string& front() const { return (*this)[0]; }
    const std::string& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    std::vector<std::string> entries() const { return {begin(), end()}; }

    void clear();

    // Position of the first entry whose name key is `folded`, or size().
    std::size_t find(const MemberKeys& keys, std::string_view folded) const;
    // Whether an entry's name key is `folded`.
    bool contains(const MemberKeys& keys, std::string_view folded) const;

    // Adds the entry, or replaces the first one with its name key, and leaves
    // the list in member order. False, with nothing changed, when the entry is
    // new and the list already holds `limit` entries.
    bool add(const MemberKeys& keys, std::string_view entry, std::size_t limit);

    // Rewrites the entry at `pos` where it stands; the list may then be out of
    // member order until the next add.
    void replace(const MemberKeys& keys, std::size_t pos, std::string entry);

    // Removes every entry whose name key is `folded`; the rest keep their order.
    void erase(const MemberKeys& keys, std::string_view folded);

    friend bool operator==(const MemberList& a, const MemberList& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const MemberList& a, const std::vector<std::string>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

  private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    using Index = std::unordered_multimap<std::string, std::uint32_t, KeyHash, std::equal_to<>>;

    bool keys_current(const MemberKeys& keys) const;
    void refresh_keys(const MemberKeys& keys);
    std::uint32_t store(Slot slot);
    void drop_slot(std::uint32_t index);
    // Position in the list of the slot, whose key and rank are current.
    std::size_t position_of(std::uint32_t index) const;
    // Position of the first entry in list order among those with the key, or size().
    std::size_t first_position(std::string_view key) const;
    std::size_t lower_position(std::size_t rank, std::string_view key) const;
    std::size_t upper_position(std::size_t rank, std::string_view key) const;
    bool add_by_sorting(Slot slot, std::size_t limit);
    bool add_in_order(Slot slot, std::size_t limit);

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_slots_;
    std::vector<std::uint32_t> order_;  // slot numbers in list order
    Index index_;                       // name key to slot, one per entry, while keys are current
    // The symbols and folding table that the cached keys were made under.
    std::optional<PrefixSymbols> key_symbols_;
    const FoldTable* key_table_ = nullptr;
    bool in_order_ = true;  // the list is in member order under those keys
};

}  // namespace quorvel::protocol
