#pragma once
// Linearisation curves.
//
// A curve corrects the ink output of a printer per colour channel: it maps an
// input tone (0 to 100 percent) to the tone to print. On disk a curve is a
// colour transfer file (linearization_file.h) with a table of 256 output
// codes per channel; in memory each channel keeps control points on a grid
// of input tones, fitted to that table, and a monotone cubic curve through
// them.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/indexed_class.h"
#include "config/indexed_class_library.h"
#include "core/quantity.h"
#include "core/watched.h"

namespace Velbrook {

// A function of one real variable.
class Curve {
public:
    virtual ~Curve() = default;
    virtual double Evaluate(double x) const = 0;
    // Prepares the coefficients from the points.
    virtual bool Build() = 0;
};

// Control points of a channel: input tone (percent) -> output tone; an output
// in percent is set, an output without unit is unset.
typedef std::map<Quantity, Quantity> CurvePointMap;

// A monotone cubic through its points (Fritsch-Butland slopes).
class MonotonicCubicCurve : public Curve {
public:
    typedef std::vector<std::pair<double, double>> PointList;

    // Clears the points; with fewer than 2 pairs the curve stays empty and
    // the result is false, else the pairs become the points and Build runs.
    bool SetPoints(const PointList& points);
    // The set entries of a channel's points (x and y in percent).
    bool SetPoints(const CurvePointMap& points);

    double Evaluate(double x) const override;
    bool Build() override;

    const std::map<double, double>& GetPoints() const { return m_points; }

private:
    std::map<double, double> m_points;
    std::vector<double> m_c1;  // slope at each point
    std::vector<double> m_c2;  // quadratic coefficient of each interval
    std::vector<double> m_c3;  // cubic coefficient of each interval
};

class CurveInfo : public IndexedClass<CurveInfo> {
public:
    // Input code -> output code.
    typedef std::map<int, int> Table;

    // One channel: control points on the grid and the curve through them.
    // It watches its outputs (a change rebuilds the curve) and is observable
    // itself; a Watched<Data>::Lock defers both while several points change.
    class Data : public Watcher<Quantity>, public Watched<Data> {
    public:
        Data(const Table& table, const std::vector<Quantity>& grid);
        ~Data() override;
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        // False for an input that is neither a grid tone nor a point. An
        // output that differs is stored and rebuilds the curve.
        bool SetPoint(const Quantity& input, const Quantity& output);
        const CurvePointMap& GetPoints() const { return m_points; }
        const MonotonicCubicCurve& GetCurve() const { return m_curve; }
        // The curve at an input tone in percent (result in percent).
        double Evaluate(double percent) const { return m_curve.Evaluate(percent); }
        // The channel as 256 output codes: entry k is the curve at
        // k * 100 / 255 percent, times 255 / 100, plus 0.5, truncated.
        std::vector<int> ToCodes() const;

        void Update(Watched<Quantity>* source, bool sourceGoingAway) override;

    private:
        void Rebuild();
        void Fit(const Table& table);

        CurvePointMap m_points;
        std::vector<Quantity> m_grid;
        MonotonicCubicCurve m_curve;
    };
    typedef std::shared_ptr<Data> DataPtr;

    // A curve file format.
    class Storage {
    public:
        explicit Storage(CurveInfo* curve) : m_pCurve(curve) {}
        virtual ~Storage() = default;
        virtual bool Write(std::ostream& out, std::string* error) = 0;
        virtual bool Read(std::istream& in, std::string* error) = 0;

        const std::string& GetName() const { return m_name; }
        const std::string& GetDescription() const { return m_description; }
        CurveInfo* GetCurve() const { return m_pCurve; }

    protected:
        std::string m_name;
        std::string m_description;
        CurveInfo* m_pCurve;
    };

    CurveInfo() = default;
    // Copies the grid, the maximum and the channel names; shares the channel
    // data objects.
    CurveInfo(const CurveInfo& other) = default;

    // 0, 5, 10, 20, ... 90, 95, 100 percent.
    static const std::vector<Quantity>& DefaultGrid();

    bool IsValid() const override;
    void AddDefaultPatterns(SourceDirectory& directory) const override;
    bool ParseData(std::string& name, const LoadOptions& options) override;

    // Stores the channel built from `table` (the grid becomes the default
    // grid when empty); a new name is appended to the channel order.
    bool SetChannel(const std::string& name, const Table& table);
    DataPtr GetChannel(const std::string& name) const;
    const std::vector<std::string>& GetChannelNames() const { return m_channelNames; }
    const std::vector<Quantity>& GetGrid() const { return m_grid; }
    int GetMaximum() const { return m_nMaximum; }

    // Reading a colour transfer file: the maximum becomes 0 first; after each
    // channel it is the table's last output code, and a table whose input 0
    // maps to a non-zero code keeps the curve starting at 0 percent.
    void BeginRead() { m_nMaximum = 0; }
    bool AddChannelFromFile(const std::string& name, const Table& table);

    // Archive form (class version 0): "Name" and "Values"; the curve data is
    // found again through "_source".
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        SerializeFields(ar);
    }

private:
    std::vector<Quantity> m_grid;
    int m_nMaximum = -1;
    std::vector<std::string> m_channelNames;
    std::map<std::string, DataPtr> m_channels;
};

typedef std::shared_ptr<CurveInfo> CurveInfoPtr;

// The application's library of curves (library file "Curves").
class CurveLibrary : public IndexedClassLibrary<CurveInfo> {};

} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::CurveInfo, 0)
BOOST_CLASS_TRACKING(Velbrook::CurveInfo, boost::serialization::track_never)
