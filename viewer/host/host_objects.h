// The objects of one input as vcfview's host meets them: numbered in the
// order they are placed, read as far as the format needs them (and to the
// end with --extract, which writes each into a file under the name the
// formats offer it by), and kept until the paragraph that places them is
// handed to the format.
#pragma once

#include "hostkit/relay.h"
#include "viewer/formats/format.h"
#include "viewer/host/folder_names.h"
#include "viewer/paragraph/model.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vcfview {

struct ConvertSettings;

class HostObjects {
public:
    HostObjects(ObjectNeed need, const ConvertSettings &settings, const InputInfo &info);
    HostObjects(const HostObjects &) = delete;
    HostObjects &operator=(const HostObjects &) = delete;
    ~HostObjects();

    // Where the transport shows the object each placement makes.
    void attach(hostkit::PlacedObjects &placed) { placed_ = &placed; }
    // Called before the first object file of the input is created.
    void setExtractGate(std::function<void()> gate) { extractGate_ = std::move(gate); }
    // Where the messages go ("NAME: reason").
    void reportTo(std::vector<std::string> &errors) { errors_ = &errors; }

    // A placement: the next number of the input (counted also where
    // nothing is shown).
    uint32_t count() { return ++number_; }
    // The object the call being replayed placed, read as far as needed.
    void read(ObjectInfo &object);
    // Kept until handed over; its index in the section.
    uint32_t keep(ObjectInfo &&object);
    // Not kept (no paragraph places it), but it takes its index.
    void skip() { ++base_; }
    // The paragraph that placed the objects kept was handed over.
    void handedOver();
    void resetSection();

    std::span<const ObjectInfo> kept() const { return kept_; }
    uint32_t base() const { return base_; }
    // What a restored point puts back.
    uint32_t number() const { return number_; }
    void setNumber(uint32_t number) { number_ = number; }

private:
    friend class ObjectFile;
    // The file an object is extracted into, or -1 (the failure reported).
    int createFile(const std::string &name, std::string *path);

    ObjectNeed need_;
    const ConvertSettings &settings_;
    const InputInfo &info_;
    hostkit::PlacedObjects *placed_ = nullptr;
    std::function<void()> extractGate_;
    bool gatePassed_ = false;
    std::unique_ptr<FolderNames> ownNames_;   // when the settings share none
    std::vector<std::string> ownErrors_;
    std::vector<std::string> *errors_ = &ownErrors_;
    uint32_t number_ = 0;               // objects of this input so far
    std::vector<ObjectInfo> kept_;      // placed since the last paragraph handed over
    uint32_t base_ = 0;                 // the section's index of kept_[0]
};

}  // namespace vcfview
