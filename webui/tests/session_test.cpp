/*
 * Exercises sealing and checking of the session cookie, the headers that set and remove it, the
 * limit on login attempts and the small page template language. The time-dependent calls take the
 * current time as an argument, so the tests step through minutes and hours from a fixed start
 * without sleeping. Cookies are sealed and opened with keys made from one repeated byte.
 */
#include <gtest/gtest.h>

#include "server/page_template.hpp"
#include "session/cookie.hpp"
#include "session/throttle.hpp"

namespace quarvel::webui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

CookieKey key_of(std::uint8_t fill) {
  CookieKey k;
  k.fill(fill);
  return k;
}

TEST(SessionCookie, SealsAndRefusesWhatWasAlteredOrSealedElsewhere) {
  const CookieKey key = key_of(1);
  const SessionClaims claims{
      .token = new_session_token(), .issued = 100, .last_used = 200, .generation = 7};
  EXPECT_EQ(claims.token.size(), 10u);
  const std::string sealed = seal_session(key, claims);
  // Sealing the same claims twice gives different text, so sealed cookies can't be compared for
  // equality; they have to be opened first.
  EXPECT_NE(seal_session(key, claims), sealed);  // a fresh nonce each time
  auto opened = unseal_session(key, sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->token, claims.token);
  EXPECT_EQ(opened->issued, 100);
  EXPECT_EQ(opened->last_used, 200);
  EXPECT_EQ(opened->generation, 7u);

  std::string altered = sealed;
  // Swaps one character for a different letter of the base64 alphabet, so the text still decodes
  // and the refusal has to come from the check of its content.
  altered[20] = altered[20] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(unseal_session(key, altered));
  EXPECT_FALSE(unseal_session(key_of(2), sealed));
  EXPECT_FALSE(unseal_session(key, "not base64!"));
  EXPECT_FALSE(unseal_session(key, ""));
  // Four characters are one whole base64 group, so the shortened text keeps a decodable length and
  // still has to be refused.
  EXPECT_FALSE(unseal_session(key, sealed.substr(0, sealed.size() - 4)));
}

TEST(SessionCookie, IdleAbsoluteAndGenerationLimits) {
  const CookieKey key = key_of(3);
  const auto t0 = Clock::time_point(std::chrono::seconds(1'800'000'000));
  const auto secs = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  auto cookie = [&](Clock::time_point issued, Clock::time_point used, std::uint64_t gen) {
    return seal_session(key, {.token = "abcdefghij",
                              .issued = secs(issued),
                              .last_used = secs(used),
                              .generation = gen});
  };
  struct Case {
    // The sealed cookie's two times and the moment of the check. Idle time is now minus used: 29
    // min passes, exactly 30 min doesn't. Age is now minus issued: in the fourth row the cookie
    // was used 10 min ago, yet exactly 12 h of age ends it.
    Clock::time_point issued, used, now;
    // The generation currently in force, not the one in the cookie.
    std::uint64_t generation;
    SessionCheck want;
  } cases[] = {
      {t0, t0, t0 + 29min, 0, SessionCheck::valid},
      {t0, t0, t0 + 30min, 0, SessionCheck::idle},
      {t0, t0 + 11h + 30min, t0 + 11h + 59min, 0, SessionCheck::valid},
      {t0, t0 + 11h + 50min, t0 + 12h, 0, SessionCheck::expired},
      {t0, t0, t0 + 1min, 1, SessionCheck::revoked},
  };
  for (const auto& c : cases) {
    // Cookies are sealed here with generation 0, so the row with 1 is revoked although its times
    // are fine.
    EXPECT_EQ(check_session(key, cookie(c.issued, c.used, 0), c.generation, c.now), c.want);
  }
  EXPECT_EQ(check_session(key, "garbage", 0, t0), SessionCheck::broken);
}

TEST(SessionCookie, AttributesOfTheCookieAndOfItsRemoval) {
  EXPECT_EQ(session_cookie_header("V", false),
            "vylynnk_yxdgnz=V; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(session_cookie_header("V", true),
            "vylynnk_yxdgnz=V; Path=/; HttpOnly; SameSite=Strict; Secure");
  const auto removal =
      session_removal_header(Clock::time_point(std::chrono::seconds(1'800'000'000)), false);
  EXPECT_TRUE(removal.starts_with("vylynnk_yxdgnz=; Path=/;")) << removal;
  EXPECT_NE(removal.find("; Max-Age=0; Expires="), std::string::npos) << removal;
  // 1'800'000'000 s is 15 January 2027 UTC, so the removal header carries a date one year before
  // the given time, well in the past for the browser.
  EXPECT_NE(removal.find(" Jan 2026 "), std::string::npos) << removal;
}

TEST(LoginThrottle, FiveAttemptsThenAMinuteOfRefusals) {
  LoginThrottle throttle;
  const auto t0 = LoginThrottle::Clock::time_point(std::chrono::hours(1000));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(throttle.try_attempt("10.0.0.1", t0 + i * 1s));
  EXPECT_FALSE(throttle.try_attempt("10.0.0.1", t0 + 10s));
  EXPECT_TRUE(throttle.try_attempt("10.0.0.2", t0 + 10s));  // per address
  // The fifth accepted attempt was at 4 s, and the minute runs from there: 63 s is refused, 64 s
  // is accepted. The refusals at 10 s and 63 s don't prolong it.
  EXPECT_FALSE(throttle.try_attempt("10.0.0.1", t0 + 4s + 59s));
  EXPECT_TRUE(throttle.try_attempt("10.0.0.1", t0 + 4s + 60s));

  // A success clears the count.
  for (int i = 0; i < 4; ++i) throttle.try_attempt("10.0.0.3", t0);
  throttle.succeeded("10.0.0.3");
  // Had the four earlier attempts still counted, the second of these would be the sixth and be
  // refused.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(throttle.try_attempt("10.0.0.3", t0));

  // Memory stays bounded.
  for (std::size_t i = 0; i < LoginThrottle::kMaxAddresses + 10; ++i) {
    throttle.try_attempt("a" + std::to_string(i), t0 + 2h);
  }
  // More addresses than the limit were entered at this same instant, so none has aged out; a
  // newcomer must still get its attempt.
  EXPECT_TRUE(throttle.try_attempt("fresh", t0 + 2h));
}

TEST(PageTemplate, EscapesValuesAndPicksBranches) {
  auto page = PageTemplate::parse("<p>{% if error %}E:{{ error }}{% else %}none{% endif %}</p>{x}");
  ASSERT_TRUE(page) << page.error();
  // Single braces are plain text, so {x} passes through unchanged.
  EXPECT_EQ(page->render({{"error", "<b>&\"'"}}), "<p>E:&lt;b&gt;&amp;&quot;&#x27;</p>{x}");
  // A value of nullopt and a name that isn't given both pick the else branch.
  EXPECT_EQ(page->render({{"error", std::nullopt}}), "<p>none</p>{x}");
  EXPECT_EQ(page->render({}), "<p>none</p>{x}");
  // In turn: an unclosed value, an if without its end, an end without its if, an unknown tag and
  // two words in one value. Parsing refuses them before anything is rendered.
  for (const char* bad : {"{{ a", "{% if a %}x", "{% endif %}", "{% for x %}", "{{ a b }}"}) {
    EXPECT_FALSE(PageTemplate::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace quarvel::webui
