// Byte buffers: growth, Base64 table, MD5 against RFC 1321, header lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tv/buffer.h"

namespace {

std::string Str(const buffer_t& b) { return b.data ? std::string(b.data, b.length) : std::string(); }

struct Buf {
  buffer_t b;
  Buf() { buffer_init(&b); }
  explicit Buf(const std::string& s) {
    buffer_init(&b);
    buffer_append(&b, s.data(), s.size());
  }
  ~Buf() { buffer_fin(&b); }
};

TEST(Buffer, AppendGrowsExactlyAndKeepsZero) {
  Buf x;
  EXPECT_EQ(0, buffer_append(&x.b, "abc", 0));
  EXPECT_EQ(0, buffer_append(&x.b, nullptr, 3));
  EXPECT_EQ(nullptr, x.b.data);
  ASSERT_EQ(0, buffer_append(&x.b, "abc", 3));
  EXPECT_EQ(3u, x.b.length);
  EXPECT_EQ(4u, x.b.capacity);
  EXPECT_EQ(0, x.b.data[3]);
  // A length that would wrap the size round is refused, buffer unchanged.
  EXPECT_EQ(-1, buffer_append(&x.b, "z", SIZE_MAX - 1));
  EXPECT_EQ("abc", Str(x.b));
  buffer_reset(&x.b);
  EXPECT_EQ(0u, x.b.length);
  EXPECT_EQ(4u, x.b.capacity);
}

TEST(Buffer, ToLowerStopsAtZero) {
  Buf x(std::string("Up-GRADE\0XY", 11));
  buffer_to_lower(&x.b);
  EXPECT_EQ(std::string("up-grade\0XY", 11), Str(x.b));
}

TEST(Buffer, Base64Table) {
  struct Case {
    std::string plain, text;
  } const cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
  };
  for (const Case& c : cases) {
    Buf e(c.plain);
    ASSERT_EQ(0, buffer_to_base64(&e.b));
    EXPECT_EQ(c.text, Str(e.b)) << c.text;
    ASSERT_EQ(0, buffer_from_base64(&e.b));
    EXPECT_EQ(c.plain, Str(e.b)) << c.text;
  }
  for (const char* bad : {"Zm9vY", "Zm9v!g==", "Zm 9"}) {
    Buf d(bad);
    EXPECT_EQ(-1, buffer_from_base64(&d.b)) << bad;
    EXPECT_EQ(bad, Str(d.b));
  }
  // The decoded text ends at its first zero byte.
  Buf z("YQBi");  // "a\0b"
  ASSERT_EQ(0, buffer_from_base64(&z.b));
  EXPECT_EQ("a", Str(z.b));
}

TEST(Buffer, Md5Rfc1321SuiteAndPaddingBoundaries) {
  struct Case {
    std::string msg, md5;
  } const cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
  };
  for (const Case& c : cases) {
    Buf x(c.msg);
    ASSERT_EQ(0, buffer_to_md5sum(&x.b));
    EXPECT_EQ(c.md5, Str(x.b)) << c.msg.size() << " bytes";
    char* s = md5_sum(c.msg.data(), c.msg.size());
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.md5, s);
    free(s);
  }
}

TEST(Buffer, RandomGivesExactCountAndDiffers) {
  Buf a, b;
  ASSERT_EQ(0, buffer_fill_random(&a.b, 16));
  ASSERT_EQ(0, buffer_fill_random(&b.b, 16));
  EXPECT_EQ(16u, a.b.length);
  // Two draws in the same microsecond differ (no time-seeded generator).
  EXPECT_NE(Str(a.b), Str(b.b));
}

TEST(Buffer, HeaderListNewestFirstAndCaseFind) {
  buffer_kvs_t kvs;
  buffer_kvs_init(&kvs);
  auto put = [&kvs](const char* k, const char* v) {
    buffer_kv_t kv;
    buffer_kv_init(&kv);
    buffer_append(&kv.key, k, strlen(k));
    buffer_append(&kv.value, v, strlen(v));
    ASSERT_EQ(0, buffer_kvs_insert(&kvs, &kv));
    buffer_kv_fin(&kv);
  };
  put("Host", "a:1");
  put("X", "old");
  put("X", "new");
  EXPECT_EQ(nullptr, buffer_kvs_find(&kvs, "host", 4));
  buffer_t* h = buffer_kvs_case_find(&kvs, "host", 4);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ("a:1", Str(*h));
  ASSERT_NE(nullptr, buffer_kvs_find(&kvs, "X", 1));
  EXPECT_EQ("new", Str(*buffer_kvs_find(&kvs, "X", 1)));
  EXPECT_EQ(nullptr, buffer_kvs_find(&kvs, "Hos", 3));
  std::string order;
  for (buffer_kv_t* kv = buffer_kvs_get_first(&kvs); kv; kv = buffer_kvs_get_next(kv)) order += Str(kv->value) + ";";
  EXPECT_EQ("new;old;a:1;", order);
  buffer_kvs_fin(&kvs);
  EXPECT_EQ(nullptr, kvs.first);
}

}  // namespace
