#include "store/RecordCache.h"

#include <gtest/gtest.h>

namespace oxmere {
namespace {

struct Rec {
  int id;
};

std::vector<int> order(const RecordCache<Rec>& cache) {
  std::vector<int> out;
  for (Rec* r : cache.all()) out.push_back(r->id);
  return out;
}

// Dense ids live in a vector and outliers in a map; both must behave as one
// ordered cache, including when the vector grows over ids filed in the map.
TEST(RecordCacheTest, FiledRecordsAreFoundAndListedInIdOrder) {
  RecordCache<Rec> cache;
  std::vector<Rec> recs;
  const std::vector<int> ids = {7, 3, 2000000000, -4, 1, 5000, 2};
  recs.reserve(ids.size() + 3000);
  for (int id : ids) {
    recs.push_back({id});
    cache.put(id, &recs.back());
  }
  EXPECT_EQ(order(cache), (std::vector<int>{-4, 1, 2, 3, 7, 5000, 2000000000}));
  // Enough ids to grow the vector past 5000, which was filed as an outlier.
  for (int id = 8; id < 3000; ++id) {
    recs.push_back({id});
    cache.put(id, &recs.back());
  }
  for (int id : ids) {
    SCOPED_TRACE(id);
    ASSERT_NE(cache.find(id), nullptr);
    EXPECT_EQ(cache.find(id)->id, id);
  }
  std::vector<int> all = order(cache);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(all.size(), ids.size() + 2992);
  EXPECT_EQ(cache.find(6), nullptr);
  EXPECT_EQ(cache.find(0), nullptr);

  // erase takes a record out only when it is the one filed under the id.
  Rec other{3};
  cache.erase(3, &other);
  EXPECT_NE(cache.find(3), nullptr);
  cache.erase(3, cache.find(3));
  cache.erase(2000000000, cache.find(2000000000));
  EXPECT_EQ(cache.find(3), nullptr);
  EXPECT_EQ(cache.find(2000000000), nullptr);
  EXPECT_EQ(order(cache).size(), ids.size() + 2990);

  // lookup makes a stub once and finds it afterwards; id 0 is never filed.
  int made = 0;
  auto stub = [&](int id) {
    ++made;
    recs.push_back({id});
    return &recs.back();
  };
  Rec* r = cache.lookup(4000, stub);
  EXPECT_EQ(cache.lookup(4000, stub), r);
  EXPECT_EQ(cache.lookup(0, stub), nullptr);
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace oxmere
