// The lists of neighbours of nnsearch, shared by its kernels: the ranking of
// candidates, the bounded list of the k first of a query (with or without
// the ties of the last one), the list of a range search, and the lists of
// every query that 'ties' and 'range' hand to the entry.
//
// The ranking: candidates ordered by (key, point number) ascending, a NaN
// key after every other key and NaN keys equal among themselves, -0 equal to
// +0. So equal keys go lower point number first, whatever the order the
// candidates are offered in.
//
// Memory: BoundedNeighbours works in slots its caller gives it; the growing
// lists (NeighbourBuffer, and the extension of NeighboursWithTies) obtain
// their memory with malloc and realloc, doubling, and say when that fails
// rather than throw; NeighbourLists holds, for q queries and w workers,
// 24 bytes per query and every answer once (16 bytes each), in a growing
// buffer per worker. No host, no threads.
#ifndef NBKERNELS_NNSEARCH_NEIGHBOUR_LIST_H
#define NBKERNELS_NNSEARCH_NEIGHBOUR_LIST_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

// A candidate: its key and its 0-based point number.
struct Neighbour {
    double key;
    int64_t number;
};

// Whether two keys rank equal: equal numbers, or both NaN.
inline bool sameKey(double a, double b)
{
    return a == b || (a != a && b != b);
}

// Whether candidate (a, i) ranks before (b, j).
inline bool ranksBefore(double a, int64_t i, double b, int64_t j)
{
    if (a < b)
        return true;
    if (sameKey(a, b))
        return i < j;
    return b != b && a == a;
}

inline bool ranksBefore(const Neighbour& a, const Neighbour& b)
{
    return ranksBefore(a.key, a.number, b.key, b.number);
}

// An array that grows by doubling, in malloc'd memory; a failed growth is
// remembered (failed()) and the element dropped.
template <class T> class GrowingArray {
public:
    GrowingArray() = default;
    GrowingArray(const GrowingArray&) = delete;
    GrowingArray& operator=(const GrowingArray&) = delete;
    ~GrowingArray() { std::free(data_); }

    // Room for `more` further elements; false (and failed()) when it cannot be had.
    bool reserveMore(int64_t more)
    {
        if (size_ + more <= capacity_)
            return true;
        int64_t capacity = capacity_ > 0 ? capacity_ : 16;
        while (capacity < size_ + more)
            capacity *= 2;
        T* grown = static_cast<T*>(std::realloc(data_, static_cast<size_t>(capacity) * sizeof(T)));
        if (grown == nullptr) {
            failed_ = true;  // coverage: allocation failure
            return false;    // coverage: allocation failure
        }
        data_ = grown;
        capacity_ = capacity;
        return true;
    }
    bool push(const T& x)
    {
        if (!reserveMore(1))
            return false;  // coverage: allocation failure
        data_[size_++] = x;
        return true;
    }
    // `more` elements past the end, uninitialised, now counted in size().
    T* extend(int64_t more)
    {
        if (!reserveMore(more))
            return nullptr;  // coverage: allocation failure
        T* place = data_ + size_;
        size_ += more;
        return place;
    }
    void clear() { size_ = 0; }
    void release()
    {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    int64_t size() const { return size_; }
    bool failed() const { return failed_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](int64_t i) { return data_[i]; }
    const T& operator[](int64_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    int64_t size_ = 0, capacity_ = 0;
    bool failed_ = false;
};

using NeighbourBuffer = GrowingArray<Neighbour>;

// The first `capacity` candidates in ranking order among those offered,
// sorted, in slots of the caller's.
class BoundedNeighbours {
public:
    //   slots     [in] room for capacity candidates, owned by the caller
    //   capacity  [in] >= 1
    BoundedNeighbours(Neighbour* slots, int64_t capacity) : slots_(slots), capacity_(capacity) { }
    BoundedNeighbours() = default;
    // Starts again, empty, in other slots.
    void reset(Neighbour* slots, int64_t capacity)
    {
        slots_ = slots;
        capacity_ = capacity;
        size_ = 0;
    }

    void clear() { size_ = 0; }
    int64_t size() const { return size_; }
    int64_t capacity() const { return capacity_; }
    bool full() const { return size_ == capacity_; }
    const Neighbour& operator[](int64_t r) const { return slots_[r]; }
    const Neighbour& last() const { return slots_[size_ - 1]; }

    // Offers a candidate. Returns whether it entered; when it entered a full
    // list, the candidate it pushed out goes to *evicted and *didEvict is set.
    bool offer(double key, int64_t number, Neighbour* evicted, bool* didEvict)
    {
        *didEvict = false;
        if (size_ == capacity_) {
            if (!ranksBefore(key, number, slots_[size_ - 1].key, slots_[size_ - 1].number))
                return false;
            *evicted = slots_[size_ - 1];
            *didEvict = true;
            --size_;
        }
        int64_t r = size_;
        while (r > 0 && ranksBefore(key, number, slots_[r - 1].key, slots_[r - 1].number)) {
            slots_[r] = slots_[r - 1];
            --r;
        }
        slots_[r] = Neighbour{key, number};
        ++size_;
        return true;
    }
    bool offer(double key, int64_t number)
    {
        Neighbour evicted;
        bool didEvict;
        return offer(key, number, &evicted, &didEvict);
    }

    // For candidates offered in ascending point number: a bound b such that
    // a candidate whose key is not below b cannot enter (b compared with
    // `key < b`, which is false for a NaN key); admitsAll() when no such bound
    // holds (the list not full, or its last key NaN).
    bool admitsAll() const { return size_ < capacity_ || slots_[size_ - 1].key != slots_[size_ - 1].key; }
    double bound() const { return slots_[size_ - 1].key; }

private:
    Neighbour* slots_ = nullptr;
    int64_t capacity_ = 0;
    int64_t size_ = 0;
};

// The first k candidates in ranking order, and every further one whose key
// equals the k-th one's (the extension, sorted by finish()).
class NeighboursWithTies {
public:
    //   slots  [in] room for k candidates, owned by the caller
    //   k      [in] >= 1
    NeighboursWithTies(Neighbour* slots, int64_t k) : first_(slots, k) { }
    NeighboursWithTies() = default;
    // Starts again, empty, in other slots (the extension's memory is kept).
    void reset(Neighbour* slots, int64_t k)
    {
        first_.reset(slots, k);
        ties_.clear();
    }

    void clear()
    {
        first_.clear();
        ties_.clear();
    }
    // Offers a candidate; false when the extension could not grow (the list
    // is then incomplete).
    bool offer(double key, int64_t number)
    {
        if (!first_.full())
            return first_.offer(key, number);
        Neighbour evicted;
        bool didEvict;
        if (first_.offer(key, number, &evicted, &didEvict)) {
            if (!sameKey(evicted.key, first_.last().key)) {
                ties_.clear();
                return true;
            }
            return ties_.push(evicted);
        }
        if (sameKey(key, first_.last().key))
            return ties_.push(Neighbour{key, number});
        return true;
    }
    // Puts the extension in ranking order; call once every candidate is offered.
    void finish()
    {
        std::sort(ties_.data(), ties_.data() + ties_.size(),
                  [](const Neighbour& a, const Neighbour& b) { return ranksBefore(a, b); });
    }
    int64_t size() const { return first_.size() + ties_.size(); }
    // Entry r of the list in ranking order (after finish()).
    const Neighbour& operator[](int64_t r) const
    {
        return r < first_.size() ? first_[r] : ties_[r - first_.size()];
    }
    bool failed() const { return ties_.failed(); }
    void release() { ties_.release(); }

    // For candidates offered in ascending point number, as for
    // BoundedNeighbours, but a key equal to the k-th one's can still enter:
    // the bound is the next double above it, and admitsAll() holds while the
    // k-th key is NaN or +Inf.
    bool admitsAll() const
    {
        return first_.admitsAll() || first_.last().key == std::numeric_limits<double>::infinity();
    }
    double bound() const { return std::nextafter(first_.last().key, std::numeric_limits<double>::infinity()); }
    const BoundedNeighbours& first() const { return first_; }

private:
    BoundedNeighbours first_;
    NeighbourBuffer ties_;
};

// Every candidate offered that a range search takes, put in ranking order by
// finish().
class RangeNeighbours {
public:
    void clear() { taken_.clear(); }
    bool offer(double key, int64_t number) { return taken_.push(Neighbour{key, number}); }
    void finish()
    {
        std::sort(taken_.data(), taken_.data() + taken_.size(),
                  [](const Neighbour& a, const Neighbour& b) { return ranksBefore(a, b); });
    }
    int64_t size() const { return taken_.size(); }
    const Neighbour& operator[](int64_t r) const { return taken_[r]; }
    bool failed() const { return taken_.failed(); }
    void release() { taken_.release(); }

private:
    NeighbourBuffer taken_;
};

// An answer of 'ties' or 'range': the distance D (double) and the 0-based
// point number.
struct Answer {
    double distance;
    int64_t number;
};

// The lists of every query of a 'ties' or 'range' search, each written by
// one worker into a buffer of its own, then copied into the outputs in query
// order.
class NeighbourLists {
public:
    NeighbourLists() = default;
    NeighbourLists(const NeighbourLists&) = delete;
    NeighbourLists& operator=(const NeighbourLists&) = delete;
    ~NeighbourLists() { release(); }

    // Room for the records of `queries` queries and the buffers of `workers`
    // workers; false when the memory cannot be had.
    bool prepare(int64_t queries, int32_t workers)
    {
        release();
        queries_ = queries;
        workers_ = workers;
        records_ =
            static_cast<Record*>(std::calloc(static_cast<size_t>(queries > 0 ? queries : 1), sizeof(Record)));
        buffers_ = new (std::nothrow) GrowingArray<Answer>[static_cast<size_t>(workers > 0 ? workers : 1)];
        return records_ != nullptr && buffers_ != nullptr;
    }
    // Room for the `count` answers of query q in worker w's buffer, to be
    // written in ranking order at *answers; false when it cannot be had.
    bool place(int32_t w, int64_t q, int64_t count, Answer** answers)
    {
        *answers = buffers_[w].extend(count);
        if (*answers == nullptr && count > 0)
            return false;  // coverage: allocation failure
        records_[q] = Record{buffers_[w].size() - count, count, w};
        return true;
    }
    int64_t queries() const { return queries_; }
    int64_t count(int64_t q) const { return records_[q].count; }
    // The answers of every query.
    int64_t total() const
    {
        int64_t sum = 0;
        for (int64_t q = 0; q < queries_; ++q)
            sum += records_[q].count;
        return sum;
    }
    // The answers of query q, in ranking order.
    const Answer* answers(int64_t q) const { return buffers_[records_[q].worker].data() + records_[q].offset; }

    // Copies the lists one after another, query 0's first: the 1-based point
    // numbers to index, the distances to distance (double) or singleDistance
    // (rounded once), exactly one of the two non-null, and each list's length
    // to counts (queries() doubles), unless null.
    void copyTo(double* index, double* distance, float* singleDistance, double* counts) const
    {
        int64_t out = 0;
        for (int64_t q = 0; q < queries_; ++q) {
            const Answer* a = answers(q);
            const int64_t c = records_[q].count;
            for (int64_t r = 0; r < c; ++r, ++out) {
                index[out] = static_cast<double>(a[r].number + 1);
                if (distance != nullptr)
                    distance[out] = a[r].distance;
                else
                    singleDistance[out] = static_cast<float>(a[r].distance);
            }
            if (counts != nullptr)
                counts[q] = static_cast<double>(c);
        }
    }
    void release()
    {
        std::free(records_);
        records_ = nullptr;
        delete[] buffers_;
        buffers_ = nullptr;
        queries_ = 0;
        workers_ = 0;
    }

private:
    struct Record {
        int64_t offset, count;
        int32_t worker;
    };
    Record* records_ = nullptr;
    GrowingArray<Answer>* buffers_ = nullptr;
    int64_t queries_ = 0;
    int32_t workers_ = 0;
};

#endif
