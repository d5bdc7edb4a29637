// Platform options: "[name:value]" items in the TROV_OPTIONS environment
// variable, read once.
#pragma once

// 1 for "yes"/"on", 0 for "no"/"off", the default when absent; any other value
// logs "unrecognized setting for NAME" and gives the default.
int platform_option_flag(const char* name, int default_value);
// The decimal number after "[name:"; no digits: logged and the default.
int platform_option_number(const char* name, int default_value);
// True when the item is present at all (whatever its value).
bool platform_option_present(const char* name);
// The raw text after "[name:" up to "]" into buf; false when absent.
bool platform_option_text(const char* name, char* buf, int size);

// Tests replace the option string (normally taken once from the environment).
void platform_options_set_for_tests(const char* text);
