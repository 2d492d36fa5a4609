#pragma once

// XML files of kinds none of ours ever is, each a way the framework's own parser crashed, hung,
// read out of bounds or stalled on a few bytes; the tests and the benchmarks share them.
#include <string>
#include <vector>

namespace vesk
{
struct CraftedXml
{
    const char* name;
    /** The file's text with `root` as its root tag. */
    std::string (*text) (const std::string& root);
};

inline std::string repeatedText (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

inline const std::vector<CraftedXml>& craftedXml()
{
    static const std::vector<CraftedXml> files {
        { "self-referencing entity",
          [] (const std::string& r)
          { return "<?xml version=\"1.0\"?>\n<!DOCTYPE " + r + " [<!ENTITY a \"&a;x\">]>\n<" + r + " name=\"&a;\"/>"; } },
        { "processing instruction in content", [] (const std::string& r) { return "<" + r + "><?x?>y</" + r + ">"; } },
        { "character reference cut short at the end", [] (const std::string& r) { return "<" + r + ">&#x"; } },
        { "external entity",
          [] (const std::string& r)
          { return "<!DOCTYPE " + r + " [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><" + r + " name=\"&e;\"/>"; } },
        { "billion laughs",
          [] (const std::string& r)
          {
              std::string text = "<!DOCTYPE " + r + " [<!ENTITY l0 \"ha\">";
              for (int i = 1; i < 10; ++i)
                  text += "<!ENTITY l" + std::to_string (i) + " \"" + repeatedText ("&l" + std::to_string (i - 1) + ";", 10) + "\">";
              return text + "]><" + r + " name=\"&l9;\"/>";
          } },
        { "DOCTYPE on an otherwise good file",
          [] (const std::string& r)
          { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE " + r + ">\n<" + r + " bpm=\"120\"/>"; } },
        { "undefined entity", [] (const std::string& r) { return "<" + r + " name=\"&nbsp;\"/>"; } },
        { "malformed character reference", [] (const std::string& r) { return "<" + r + " name=\"&#xZZ;\"/>"; } },
        { "reference to a character XML cannot hold", [] (const std::string& r) { return "<" + r + " name=\"&#0;\"/>"; } },
        { "processing instruction before the root",
          [] (const std::string& r) { return "<?xml-stylesheet href=\"a\"?><" + r + "/>"; } },
    };
    return files;
}
} // namespace vesk
