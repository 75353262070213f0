#include "protocol/member_list.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quorvel::protocol {

namespace {

// Byte order of name keys, written out: keys are short, and this runs inside
// every binary search, where a call to memcmp costs more than the comparison.
bool key_less(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        }
    }
    return a.size() < b.size();
}

// An entry's place in member order: its rank, then its name key.
struct MemberSortKey {
    std::size_t rank;
    std::string_view key;
};

// The rank and name key of an entry under the keys' symbols and mapping.
std::pair<std::size_t, std::string> member_sort_key(const MemberKeys& keys,
                                                    std::string_view entry) {
    return {keys.rank(entry), keys.name_key(entry)};
}

// Whether `a` sorts before `b`: the lower rank first, then the smaller name key byte by byte.
bool compare_members(MemberSortKey a, MemberSortKey b) {
    return a.rank != b.rank ? a.rank < b.rank : key_less(a.key, b.key);
}

// Puts the slot numbers in member order, stably: entries of equal rank and name key keep
// their relative order.
template <typename SortKeyOf>
void sort_members(std::vector<std::uint32_t>& order, SortKeyOf sort_key_of) {
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compare_members(sort_key_of(a), sort_key_of(b));
    });
}

}  // namespace

MemberList::MemberList(std::initializer_list<std::string_view> entries) {
    for (const auto entry : entries) {
        order_.push_back(store(Slot{std::string(entry), {}, 0}));
    }
    in_order_ = order_.size() < 2;
}

void MemberList::clear() {
    slots_.clear();
    free_slots_.clear();
    order_.clear();
    index_.clear();
    key_table_ = nullptr;
    in_order_ = true;
}

std::size_t MemberList::find(const MemberKeys& keys, std::string_view folded) const {
    if (keys_current(keys)) {
        return first_position(folded);
    }
    // Keys made under other symbols or another mapping: read the entries themselves.
    for (std::size_t pos = 0; pos < order_.size(); ++pos) {
        if (keys.has_name_key((*this)[pos], folded)) {
            return pos;
        }
    }
    return order_.size();
}

bool MemberList::contains(const MemberKeys& keys, std::string_view folded) const {
    if (keys_current(keys)) {
        return index_.contains(folded);
    }
    return find(keys, folded) < order_.size();
}

bool MemberList::keys_current(const MemberKeys& keys) const {
    return key_table_ == &keys.fold_table() && key_symbols_ &&
           key_symbols_->same_as(keys.symbols());
}

void MemberList::refresh_keys(const MemberKeys& keys) {
    index_.clear();
    for (const std::uint32_t index : order_) {
        Slot& slot = slots_[index];
        std::tie(slot.rank, slot.key) = member_sort_key(keys, slot.entry);
        index_.emplace(slot.key, index);
    }
    key_symbols_ = keys.symbols();
    key_table_ = &keys.fold_table();
}

std::uint32_t MemberList::store(Slot slot) {
    if (!free_slots_.empty()) {
        const std::uint32_t index = free_slots_.back();
        free_slots_.pop_back();
        slots_[index] = std::move(slot);
        return index;
    }
    slots_.push_back(std::move(slot));
    return static_cast<std::uint32_t>(slots_.size() - 1);
}

void MemberList::drop_slot(std::uint32_t index) {
    slots_[index] = Slot{};
    free_slots_.push_back(index);
}

std::size_t MemberList::lower_position(std::size_t rank, std::string_view key) const {
    const auto it = std::partition_point(order_.begin(), order_.end(), [&](std::uint32_t i) {
        return compare_members({slots_[i].rank, slots_[i].key}, {rank, key});
    });
    return static_cast<std::size_t>(it - order_.begin());
}

std::size_t MemberList::upper_position(std::size_t rank, std::string_view key) const {
    const auto it = std::partition_point(order_.begin(), order_.end(), [&](std::uint32_t i) {
        return !compare_members({rank, key}, {slots_[i].rank, slots_[i].key});
    });
    return static_cast<std::size_t>(it - order_.begin());
}

std::size_t MemberList::position_of(std::uint32_t index) const {
    auto from = order_.begin();
    if (in_order_) {
        // In member order the entries of one rank and key stand together.
        const Slot& slot = slots_[index];
        from += static_cast<std::ptrdiff_t>(lower_position(slot.rank, slot.key));
    }
    return static_cast<std::size_t>(std::find(from, order_.end(), index) - order_.begin());
}

std::size_t MemberList::first_position(std::string_view key) const {
    std::size_t first = order_.size();
    const auto [begin, end] = index_.equal_range(key);
    for (auto it = begin; it != end; ++it) {
        first = std::min(first, position_of(it->second));
    }
    return first;
}

bool MemberList::add(const MemberKeys& keys, std::string_view entry, std::size_t limit) {
    if (!keys_current(keys)) {
        refresh_keys(keys);
        in_order_ = order_.size() < 2;
    }
    auto [rank, key] = member_sort_key(keys, entry);
    Slot slot{std::string(entry), std::move(key), rank};
    const bool added = in_order_ || order_.size() < 2 ? add_in_order(std::move(slot), limit)
                                                      : add_by_sorting(std::move(slot), limit);
    if (added) {
        in_order_ = true;
    }
    return added;
}

// Replace the first entry with the same name key or append, then a stable sort
// of the whole list.
bool MemberList::add_by_sorting(Slot slot, std::size_t limit) {
    if (const std::size_t same = first_position(slot.key); same < order_.size()) {
        slots_[order_[same]] = std::move(slot);
    } else if (order_.size() >= limit) {
        return false;
    } else {
        std::string key = slot.key;
        const std::uint32_t index = store(std::move(slot));
        order_.push_back(index);
        index_.emplace(std::move(key), index);
    }
    sort_members(order_, [&](std::uint32_t index) {
        return MemberSortKey{slots_[index].rank, slots_[index].key};
    });
    return true;
}

// The same result for a list already in member order, by moving one number:
// the stable sort would place the new or replaced entry after the entries of
// equal rank and key that preceded it and before those that followed.
bool MemberList::add_in_order(Slot slot, std::size_t limit) {
    const std::size_t rank = slot.rank;
    const std::string key = slot.key;
    const std::size_t existing = first_position(key);
    if (existing == order_.size()) {
        if (order_.size() >= limit) {
            return false;
        }
        const std::size_t insert_at = lower_position(rank, key);
        const std::uint32_t index = store(std::move(slot));
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(insert_at), index);
        index_.emplace(key, index);
        return true;
    }
    const std::uint32_t index = order_[existing];
    slots_[index] = std::move(slot);
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(existing));
    const std::size_t pos =
        std::clamp(existing, lower_position(rank, key), upper_position(rank, key));
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(pos), index);
    return true;
}

void MemberList::replace(const MemberKeys& keys, std::size_t pos, std::string entry) {
    const std::uint32_t index = order_[pos];
    Slot& slot = slots_[index];
    slot.entry = std::move(entry);
    if (keys_current(keys)) {
        auto [rank, key] = member_sort_key(keys, slot.entry);
        if (key != slot.key) {
            const auto [begin, end] = index_.equal_range(slot.key);
            index_.erase(
                std::find_if(begin, end, [&](const auto& e) { return e.second == index; }));
            index_.emplace(key, index);
            slot.key = std::move(key);
        }
        slot.rank = rank;
    } else {
        key_table_ = nullptr;  // this slot's key is stale: make the next add refresh them all
    }
    in_order_ = order_.size() < 2;
}

void MemberList::erase(const MemberKeys& keys, std::string_view folded) {
    if (!keys_current(keys)) {
        refresh_keys(keys);
        in_order_ = order_.size() < 2;
    }
    const auto [begin, end] = index_.equal_range(folded);
    if (begin == end) {
        return;
    }
    if (std::next(begin) == end) {
        const std::uint32_t index = begin->second;
        order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(position_of(index)));
        drop_slot(index);
    } else {
        // Entries that came to share a key when the symbols or the mapping changed.
        std::erase_if(order_, [&](std::uint32_t index) {
            if (slots_[index].key != folded) {
                return false;
            }
            drop_slot(index);
            return true;
        });
    }
    index_.erase(begin, end);
    if (order_.empty()) {
        clear();
    }
}

}  // namespace quorvel::protocol
