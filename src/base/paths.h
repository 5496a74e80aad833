// Path text helpers: joining, parents, last components, component-wise comparison.
#pragma once
#include <string>

std::string join_path(const std::string& folder, const std::string& name);
std::string parent_path(const std::string& path);    // "" when there is none
std::string last_component(const std::string& path); // "" when there is none
// True when two paths name the same place component by component ("a//b" == "a/b/").
bool same_path(const std::string& a, const std::string& b);
// True when `inner` is `outer` or lies inside it, component-wise.
bool path_within(const std::string& inner, const std::string& outer);
