// Names of the two named objects that the library instances of all programs
// share, and a seam for tests.
#pragma once

#include <string>

namespace veskor {

// "VK_Exclusive_Object_{9611FE5D-FEC3-4e6d-9C20-C4AA33E3CE43}" and
// "VK_Suspension_{3B1B5405-6DE5-4ba3-959E-A801E79800E0}", each followed by the
// suffix below (empty in the programs).
std::u16string ExclusiveMutexName();
std::u16string SuspensionEventName();

// Tests that run in parallel processes give each run a suffix of its own, so
// that one test's exclusive use never suspends another test's instance. Call
// before VkInitialize or VkEnterExclusiveMode.
void SetObjectNameSuffixForTesting(const std::u16string& suffix);

}  // namespace veskor
