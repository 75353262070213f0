#include "protocol/member_list.hpp"

#include <algorithm>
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
    key_table_ = nullptr;
    in_order_ = true;
}

std::size_t MemberList::find(const MemberKeys& keys, std::string_view folded) const {
    for (std::size_t pos = 0; pos < order_.size(); ++pos) {
        if (keys.has_name_key((*this)[pos], folded)) {
            return pos;
        }
    }
    return order_.size();
}

bool MemberList::keys_current(const MemberKeys& keys) const {
    return key_table_ == &keys.fold_table() && key_symbols_ == keys.symbols();
}

void MemberList::refresh_keys(const MemberKeys& keys) {
    for (const std::uint32_t index : order_) {
        Slot& slot = slots_[index];
        slot.key = keys.name_key(slot.entry);
        slot.rank = keys.rank(slot.entry);
    }
    key_symbols_.assign(keys.symbols());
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

std::size_t MemberList::lower_position(std::size_t rank, std::string_view key) const {
    const auto it = std::partition_point(order_.begin(), order_.end(), [&](std::uint32_t i) {
        const Slot& s = slots_[i];
        return s.rank != rank ? s.rank < rank : key_less(s.key, key);
    });
    return static_cast<std::size_t>(it - order_.begin());
}

std::size_t MemberList::upper_position(std::size_t rank, std::string_view key) const {
    const auto it = std::partition_point(order_.begin(), order_.end(), [&](std::uint32_t i) {
        const Slot& s = slots_[i];
        return s.rank != rank ? s.rank < rank : !key_less(key, s.key);
    });
    return static_cast<std::size_t>(it - order_.begin());
}

// In a list in member order, the entries of one rank form a band sorted by
// name key, and lower bands come first: a binary search inside each band
// present, lowest first, finds the first entry in list order with the key.
// On the way it notes where an entry of that rank and key would go.
MemberList::Placement MemberList::locate(std::size_t rank, std::string_view key) const {
    Placement placement{order_.size(), order_.size()};
    bool placed = false;
    auto band_start = order_.begin();
    while (band_start != order_.end()) {
        const std::size_t band_rank = slots_[*band_start].rank;
        if (!placed && band_rank > rank) {
            placement.insert_at = static_cast<std::size_t>(band_start - order_.begin());
            placed = true;
        }
        const auto band_end = std::partition_point(
            band_start, order_.end(), [&](std::uint32_t i) { return slots_[i].rank <= band_rank; });
        const auto found = std::partition_point(
            band_start, band_end, [&](std::uint32_t i) { return key_less(slots_[i].key, key); });
        if (!placed && band_rank == rank) {
            placement.insert_at = static_cast<std::size_t>(found - order_.begin());
            placed = true;
        }
        if (found != band_end && slots_[*found].key == key) {
            placement.existing = static_cast<std::size_t>(found - order_.begin());
            return placement;
        }
        band_start = band_end;
    }
    return placement;
}

bool MemberList::add(const MemberKeys& keys, std::string_view entry, std::size_t limit) {
    if (!keys_current(keys)) {
        refresh_keys(keys);
        in_order_ = order_.size() < 2;
    }
    Slot slot{std::string(entry), keys.name_key(entry), keys.rank(entry)};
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
    const auto same = std::find_if(order_.begin(), order_.end(),
                                   [&](std::uint32_t i) { return slots_[i].key == slot.key; });
    if (same != order_.end()) {
        slots_[*same] = std::move(slot);
    } else if (order_.size() >= limit) {
        return false;
    } else {
        order_.push_back(store(std::move(slot)));
    }
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Slot& x = slots_[a];
        const Slot& y = slots_[b];
        return x.rank != y.rank ? x.rank < y.rank : key_less(x.key, y.key);
    });
    return true;
}

// The same result for a list already in member order, by moving one number:
// the stable sort would place the new or replaced entry after the entries of
// equal key that preceded it and before those that followed.
bool MemberList::add_in_order(Slot slot, std::size_t limit) {
    const std::size_t rank = slot.rank;
    const std::string key = slot.key;
    const auto [existing, insert_at] = locate(rank, key);
    if (existing == order_.size()) {
        if (order_.size() >= limit) {
            return false;
        }
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(insert_at),
                      store(std::move(slot)));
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
    Slot& slot = slots_[order_[pos]];
    slot.entry = std::move(entry);
    if (keys_current(keys)) {
        slot.key = keys.name_key(slot.entry);
        slot.rank = keys.rank(slot.entry);
    } else {
        key_table_ = nullptr;  // this slot's key is stale: make the next add refresh them all
    }
    in_order_ = order_.size() < 2;
}

void MemberList::erase(const MemberKeys& keys, std::string_view folded) {
    std::erase_if(order_, [&](std::uint32_t index) {
        Slot& slot = slots_[index];
        if (!keys.has_name_key(slot.entry, folded)) {
            return false;
        }
        slot = Slot{};
        free_slots_.push_back(index);
        return true;
    });
    if (order_.empty()) {
        clear();
    }
}

}  // namespace quorvel::protocol
