#pragma once
// Small stand-ins for the component class library's object and component
// classes: an owner frees what it owns, a component has a name and a tag and
// is told when its stored settings have been loaded.

#include <string>
#include <vector>

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// Assignable settings object (the persistent class of the class library).
class TPersistent : public TObject {
public:
    // Copies the settings of Source; the base class knows none and does nothing.
    virtual void Assign(const TPersistent& Source) { (void)Source; }
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return owned_; }

    // Called once the component's stored settings are in place.
    virtual void Loaded() {}

    std::string Name;
    long Tag = 0;

private:
    TComponent* owner_;
    std::vector<TComponent*> owned_;
};
