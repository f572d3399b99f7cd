// The keys or the values of a hashed map, in the map's own order, so that
// callers can change the map while they go through them.
#pragma once

#include <kestral/collections/map.h>

#include <vector>

namespace ovt::detail {

template <class K, class AK, class V, class AV, class T> std::vector<K> MapKeys(const CKQMap<K, AK, V, AV, T>& map)
{
    std::vector<K> keys;
    keys.reserve(static_cast<size_t>(map.GetCount()));
    KQPOSITION position = map.GetStartPosition();
    while (position) {
        K key{};
        V value{};
        map.GetNextAssoc(position, key, value);
        keys.push_back(key);
    }
    return keys;
}

template <class K, class AK, class V, class AV, class T> std::vector<V> MapValues(const CKQMap<K, AK, V, AV, T>& map)
{
    std::vector<V> values;
    values.reserve(static_cast<size_t>(map.GetCount()));
    KQPOSITION position = map.GetStartPosition();
    while (position) {
        K key{};
        V value{};
        map.GetNextAssoc(position, key, value);
        values.push_back(value);
    }
    return values;
}

} // namespace ovt::detail
