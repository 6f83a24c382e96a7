#pragma once
// Hands the deep scan's sessions and rules to the deep-junk delete.
namespace marsolin::scanner::junk {

// From now on the delete commands take sessions and rules from the scan.
void connect_deep_junk_services();

}  // namespace marsolin::scanner::junk
