#pragma once

// Ping and traceroute for the browser page: the poll document that hands the output lines
// to the parent page, and the run that reads a child's output into the slot's channel.

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "server/background.hpp"

namespace quarvel::webui::diag {

// Lines a run may hold for its polls before it waits (and with it the child).
inline constexpr std::size_t kChannelLines = 100;

// The opening of every poll document: "<html><body></body>\n" and the padding that makes
// browsers start rendering at once.
std::string document_start();
// One output line as a script line for the parent page.
void append_output_line(std::string& document, std::string_view line);
// The line that tells the page the run has ended.
void append_completion(std::string& document);
void append_end(std::string& document);

// True for a host name or address the tools may be given: not empty, at most 253 bytes,
// letters, digits and ".-:_%" only, not beginning with "-" (it would read as an option).
bool is_host(std::string_view host);

// The child's argument lists: options first, then "--", then the host.
std::vector<std::string> ping_argv(const std::string& host, unsigned count);
std::vector<std::string> traceroute_argv(const std::string& host, bool resolve_ips);

// Starts the child and sends its output lines (without line end) into `output`, waiting
// while it is full, until the output ends, the receiver is gone or the task is aborted.
// Failures go to standard error, prefixed by `tool` ("ping", "traceroute").
std::shared_ptr<BackgroundTask> start_run(std::string tool, std::vector<std::string> argv,
                                          std::shared_ptr<LineChannel> output);

}  // namespace quarvel::webui::diag
