#include "figma/code_exchange.h"

#include "figma/answer_check.h"
#include "figma/http_client.h"
#include "figma/settings.h"
#include "figma/status_text.h"
#include "figma/time_limits.h"
#include "figma/url_encoding.h"
#include "foundation/base64.h"

namespace tessary::figma {

namespace {

// A form posted to one of Figma's OAuth endpoints with the client's credentials, as Figma asks.
Result<std::string> post_oauth_form(const std::string& endpoint, const std::string& client_id,
                                    const std::string& client_secret,
                                    const std::vector<std::pair<std::string, std::string>>& fields) {
  HttpRequest request;
  request.url = api_base() + endpoint;
  // The secret travels only in this header: never in the body, a log line or a failure text.
  request.headers.push_back("Authorization: Basic " + base64_encode(client_id + ":" + client_secret));
  request.headers.emplace_back("Content-Type: application/x-www-form-urlencoded");
  request.post_body = form_urlencode(fields);
  request.time_limit = current_time_limits().code_exchange;
  Result<HttpResponse> sent = http_send(request);
  if (!sent) return sent.failure();
  HttpResponse& response = sent.value();
  if (response.status < 200 || response.status > 299) {
    // Figma answering at all is Figma refusing the code or the refresh.
    return fail(ErrorKind::kRefusedByFigma,
                "Figma OAuth returned " + status_text(response.status) + ": " + response.body);
  }
  return checked_json(std::move(response.body));
}

}  // namespace

Result<std::string> exchange_oauth_code(const std::string& client_id, const std::string& client_secret,
                                        const std::string& redirect_uri, const std::string& code) {
  return post_oauth_form("/v1/oauth/token", client_id, client_secret,
                         {{"redirect_uri", redirect_uri}, {"code", code}, {"grant_type", "authorization_code"}});
}

Result<std::string> refresh_oauth_token(const std::string& client_id, const std::string& client_secret,
                                        const std::string& refresh_token) {
  return post_oauth_form("/v1/oauth/refresh", client_id, client_secret, {{"refresh_token", refresh_token}});
}

Result<std::string> figma_refresh_oauth_token_internal(const std::string& refresh_token) {
  return refresh_oauth_token(client_id(), client_secret(), refresh_token);
}

Result<std::string> figma_exchange_oauth_code_internal(const std::string& code) {
  return exchange_oauth_code(client_id(), client_secret(), kLoginRedirectUri, code);
}

}  // namespace tessary::figma
