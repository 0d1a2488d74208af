#pragma once
// The product web page, opened by the WEB SITE buttons of accordgen and keyboard.
inline constexpr const char16_t* kProductWebPage = u"https://ambitone.example/";
