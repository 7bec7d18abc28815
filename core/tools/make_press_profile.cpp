// Builds the program's two built-in CMYK press profiles (ICC v4, output
// class, CMYK to Lab and back) from a small printing model, and writes the
// profile file plus a header that names it (used to embed the bytes):
//
//   make_press_profile coated|swop <out.icc> <out.h>
//
// The model: paper reflects XYZ_paper; an ink layer of effective coverage a
// (nominal coverage plus dot gain, gain g at 50%: a = c + 4 g c (1 - c))
// multiplies each channel by T^a, where T is the ink's solid XYZ over the
// paper's; a little surface reflection s stays on top of everything, so
// that the darkest overprint does not reach black. Solids, paper and dot
// gain are typical values for the two printing conditions (coated offset
// on premium paper; US web offset on coated publication paper), not
// measurements. Colours are written media-relative (paper = PCS white); the
// media white point tag holds the paper. Lab to CMYK uses the model's
// inverse with grey-component replacement, clips out-of-gamut colours to the
// nearest printable colour (smallest Lab distance) and keeps the total ink
// limit.
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Xyz { double x, y, z; };

const Xyz kD50 = { 0.9642, 1.0, 0.8249 };

Xyz LabToXyz(double L, double a, double b, const Xyz& white)
{
    auto finv = [](double t) {
        const double d = 6.0 / 29.0;
        return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29.0);
    };
    double fy = (L + 16) / 116;
    return { white.x * finv(fy + a / 500), white.y * finv(fy), white.z * finv(fy - b / 200) };
}

void XyzToLab(const Xyz& c, const Xyz& white, double lab[3])
{
    auto f = [](double t) {
        const double d = 6.0 / 29.0;
        return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
    };
    double fx = f(c.x / white.x), fy = f(c.y / white.y), fz = f(c.z / white.z);
    lab[0] = 116 * fy - 16;
    lab[1] = 500 * (fx - fy);
    lab[2] = 200 * (fy - fz);
}

struct Condition
{
    const char* description;
    double paper[3];     // Lab (D50)
    double solids[4][3]; // Lab of C, M, Y, K solids
    double gain[4];      // dot gain at 50 %
    double inkLimit;     // total of the four nominal coverages
    double surface;      // share of light reflected without entering the ink
};

const Condition kCoated = {
    "Tintora CMYK Coated Press",
    { 95, 0, -2 },
    { { 55, -37, -50 }, { 48, 74, -3 }, { 89, -5, 93 }, { 16, 0, 0 } },
    { 0.14, 0.14, 0.14, 0.17 },
    3.5,
    0.006,
};

const Condition kSwop = {
    "Tintora CMYK US Web Coated (SWOP)",
    { 93, -1, 4 },
    { { 55, -37, -40 }, { 46, 72, -5 }, { 87, -7, 90 }, { 16, 0, 0 } },
    { 0.20, 0.20, 0.20, 0.22 },
    3.0,
    0.008,
};

class Model
{
public:
    explicit Model(const Condition& c) : m_c(c)
    {
        m_paper = LabToXyz(c.paper[0], c.paper[1], c.paper[2], kD50);
        for (int i = 0; i < 4; ++i) {
            Xyz s = LabToXyz(c.solids[i][0], c.solids[i][1], c.solids[i][2], kD50);
            double r[3] = { s.x / m_paper.x, s.y / m_paper.y, s.z / m_paper.z };
            for (int ch = 0; ch < 3; ++ch)
                m_logT[i][ch] = std::log((r[ch] - c.surface) / (1 - c.surface));
        }
    }

    const Xyz& Paper() const { return m_paper; }
    double InkLimit() const { return m_c.inkLimit; }

    double Effective(int ink, double c) const
    {
        double g = m_c.gain[ink];
        return c + 4 * g * c * (1 - c);
    }
    double Nominal(int ink, double a) const
    {
        double g = m_c.gain[ink];
        double p = 1 + 4 * g;
        double disc = std::max(0.0, p * p - 16 * g * a);
        return std::min(1.0, std::max(0.0, (p - std::sqrt(disc)) / (8 * g)));
    }

    // Media-relative Lab of effective coverages.
    void LabOfEffective(const double a[4], double lab[3]) const
    {
        double w[3] = { kD50.x, kD50.y, kD50.z };
        double out[3];
        for (int ch = 0; ch < 3; ++ch) {
            double l = 0;
            for (int i = 0; i < 4; ++i)
                l += a[i] * m_logT[i][ch];
            out[ch] = w[ch] * (m_c.surface + (1 - m_c.surface) * std::exp(l));
        }
        XyzToLab({ out[0], out[1], out[2] }, kD50, lab);
    }

    void LabOfNominal(const double c[4], double lab[3]) const
    {
        double a[4];
        for (int i = 0; i < 4; ++i)
            a[i] = Effective(i, std::min(1.0, std::max(0.0, c[i])));
        LabOfEffective(a, lab);
    }

    // Effective C, M, Y for a media-relative Lab with black fixed at aK:
    // the exact inverse where it exists, then refined towards the smallest
    // Lab distance within [0, 1].
    double SolveCmy(const double lab[3], double aK, double a[4]) const
    {
        Xyz rel = LabToXyz(lab[0], lab[1], lab[2], kD50);
        double q[3] = { rel.x / kD50.x, rel.y / kD50.y, rel.z / kD50.z };
        double rhs[3];
        for (int ch = 0; ch < 3; ++ch) {
            double v = (q[ch] - m_c.surface) / (1 - m_c.surface);
            rhs[ch] = std::log(std::max(v, 1e-6)) - aK * m_logT[3][ch];
        }
        // rhs = M (aC aM aY), M[ch][i] = logT[i][ch]
        double M[3][3];
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 3; ++i)
                M[ch][i] = m_logT[i][ch];
        double det = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1])
                   - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0])
                   + M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
        for (int i = 0; i < 3; ++i) {
            double N[3][3];
            std::memcpy(N, M, sizeof(N));
            for (int ch = 0; ch < 3; ++ch)
                N[ch][i] = rhs[ch];
            double d = N[0][0] * (N[1][1] * N[2][2] - N[1][2] * N[2][1])
                     - N[0][1] * (N[1][0] * N[2][2] - N[1][2] * N[2][0])
                     + N[0][2] * (N[1][0] * N[2][1] - N[1][1] * N[2][0]);
            a[i] = std::min(1.0, std::max(0.0, d / det));
        }
        a[3] = aK;

        // Projected Gauss-Newton on the Lab distance.
        double err = Distance(a, lab);
        for (int iteration = 0; iteration < 20 && err > 1e-4; ++iteration) {
            double here[3];
            LabOfEffective(a, here);
            double J[3][3];
            const double h = 1e-5;
            for (int i = 0; i < 3; ++i) {
                double b[4] = { a[0], a[1], a[2], a[3] };
                b[i] += h;
                double there[3];
                LabOfEffective(b, there);
                for (int k = 0; k < 3; ++k)
                    J[k][i] = (there[k] - here[k]) / h;
            }
            double r[3] = { lab[0] - here[0], lab[1] - here[1], lab[2] - here[2] };
            // (J^T J + mu I) d = J^T r
            double A[3][3], g[3];
            for (int i = 0; i < 3; ++i) {
                g[i] = 0;
                for (int k = 0; k < 3; ++k)
                    g[i] += J[k][i] * r[k];
                for (int j = 0; j < 3; ++j) {
                    A[i][j] = 0;
                    for (int k = 0; k < 3; ++k)
                        A[i][j] += J[k][i] * J[k][j];
                }
                A[i][i] += 1e-3;
            }
            double step[3];
            if (!Solve3(A, g, step))
                break;
            double trial[4] = { a[0], a[1], a[2], a[3] };
            for (int i = 0; i < 3; ++i)
                trial[i] = std::min(1.0, std::max(0.0, a[i] + step[i]));
            double e = Distance(trial, lab);
            if (e >= err) {
                // A shorter step, else stop.
                for (int i = 0; i < 3; ++i)
                    trial[i] = std::min(1.0, std::max(0.0, a[i] + 0.25 * step[i]));
                e = Distance(trial, lab);
                if (e >= err)
                    break;
            }
            std::memcpy(a, trial, sizeof(trial));
            err = e;
        }
        return err;
    }

    double Distance(const double a[4], const double lab[3]) const
    {
        double here[3];
        LabOfEffective(a, here);
        return std::sqrt((here[0] - lab[0]) * (here[0] - lab[0]) + (here[1] - lab[1]) * (here[1] - lab[1])
                         + (here[2] - lab[2]) * (here[2] - lab[2]));
    }

    // Nominal CMYK for a media-relative Lab.
    void Separate(const double lab[3], double cmyk[4]) const
    {
        double a[4];
        SolveCmy(lab, 0, a);
        // Grey component replacement: black takes over the grey part of
        // darker colours, more of it the darker they are.
        double grey = std::min(a[0], std::min(a[1], a[2]));
        double t = std::max(0.0, (grey - 0.2) / 0.8);
        double aK = std::min(1.0, std::pow(t, 1.2) * 1.05);
        // Of the black amounts that reach the colour, the one nearest to
        // that aim; when none reaches it, the one that comes closest.
        const double aim = aK;
        double best[4] = { a[0], a[1], a[2], 0 };
        double bestErr = 1e30;
        double bestReached = 1e30; // distance from the aim among reaching ones
        for (int step = 0; step <= 20; ++step) {
            const double k = step / 20.0;
            double b[4];
            double e = SolveCmy(lab, k, b);
            if (e < 0.5) {
                if (std::fabs(k - aim) < bestReached) {
                    bestReached = std::fabs(k - aim);
                    bestErr = e;
                    std::memcpy(best, b, sizeof(best));
                }
            } else if (bestReached == 1e30 && e < bestErr) {
                bestErr = e;
                std::memcpy(best, b, sizeof(best));
            }
        }
        if (bestReached != 1e30 && bestReached > 0) {
            // Refine towards the aim between the grid steps.
            double b[4];
            double e = SolveCmy(lab, aim, b);
            if (e < 0.5)
                std::memcpy(best, b, sizeof(best));
        }
        for (int i = 0; i < 4; ++i)
            cmyk[i] = Nominal(i, best[i]);
        double total = cmyk[0] + cmyk[1] + cmyk[2] + cmyk[3];
        if (total > m_c.inkLimit) {
            double room = std::max(0.0, m_c.inkLimit - cmyk[3]);
            double cmy = cmyk[0] + cmyk[1] + cmyk[2];
            for (int i = 0; i < 3; ++i)
                cmyk[i] *= room / cmy;
        }
    }

private:
    static bool Solve3(double A[3][3], const double b[3], double x[3])
    {
        double m[3][4];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] = A[i][j];
            m[i][3] = b[i];
        }
        for (int col = 0; col < 3; ++col) {
            int pivot = col;
            for (int r = col + 1; r < 3; ++r)
                if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                    pivot = r;
            if (std::fabs(m[pivot][col]) < 1e-12)
                return false;
            for (int j = 0; j < 4; ++j)
                std::swap(m[col][j], m[pivot][j]);
            for (int r = 0; r < 3; ++r) {
                if (r == col)
                    continue;
                double f = m[r][col] / m[col][col];
                for (int j = col; j < 4; ++j)
                    m[r][j] -= f * m[col][j];
            }
        }
        for (int i = 0; i < 3; ++i)
            x[i] = m[i][3] / m[i][i];
        return true;
    }

    const Condition& m_c;
    Xyz m_paper;
    double m_logT[4][3];
};

int ForwardSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const Model* model = static_cast<const Model*>(cargo);
    double c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = in[i] / 65535.0;
    double lab[3];
    model->LabOfNominal(c, lab);
    cmsCIELab L = { lab[0], lab[1], lab[2] };
    cmsFloat2LabEncoded(out, &L);
    return TRUE;
}

int ReverseSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const Model* model = static_cast<const Model*>(cargo);
    cmsCIELab L;
    cmsLabEncoded2Float(&L, in);
    double lab[3] = { L.L, L.a, L.b };
    double cmyk[4];
    model->Separate(lab, cmyk);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<cmsUInt16Number>(std::lround(std::min(1.0, std::max(0.0, cmyk[i])) * 65535.0));
    return TRUE;
}

cmsPipeline* Forward(const Model& model)
{
    cmsPipeline* p = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 11, 4, 3, nullptr);
    if (!p || !clut || !cmsStageSampleCLut16bit(clut, ForwardSampler, const_cast<Model*>(&model), 0))
        return nullptr;
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(p, cmsAT_END, clut);
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    return p;
}

cmsPipeline* Reverse(const Model& model)
{
    cmsPipeline* p = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 33, 3, 4, nullptr);
    if (!p || !clut || !cmsStageSampleCLut16bit(clut, ReverseSampler, const_cast<Model*>(&model), 0))
        return nullptr;
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(p, cmsAT_END, clut);
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    return p;
}

bool WriteText(cmsHPROFILE h, cmsTagSignature tag, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(h, tag, mlu);
    if (mlu)
        cmsMLUfree(mlu);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "coated") != 0 && std::strcmp(argv[1], "swop") != 0)) {
        std::fprintf(stderr, "usage: %s coated|swop <out.icc> <out.h>\n", argv[0]);
        return 2;
    }
    const bool coated = std::strcmp(argv[1], "coated") == 0;
    const Condition& condition = coated ? kCoated : kSwop;
    Model model(condition);

    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    bool ok = WriteText(h, cmsSigProfileDescriptionTag, condition.description)
              && WriteText(h, cmsSigCopyrightTag, "No copyright. Generated by the Tintora build from a printing model.");
    cmsCIEXYZ white = { model.Paper().x, model.Paper().y, model.Paper().z };
    ok = ok && cmsWriteTag(h, cmsSigMediaWhitePointTag, &white);

    cmsPipeline* forward = Forward(model);
    cmsPipeline* reverse = Reverse(model);
    ok = ok && forward && reverse;
    const cmsTagSignature a2b[] = { cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag };
    const cmsTagSignature b2a[] = { cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag };
    // One table for all intents: the other intents' tags point at it.
    ok = ok && cmsWriteTag(h, a2b[0], forward) && cmsWriteTag(h, b2a[0], reverse);
    for (int i = 1; ok && i < 3; ++i)
        ok = cmsLinkTag(h, a2b[i], a2b[0]) && cmsLinkTag(h, b2a[i], b2a[0]);
    if (forward)
        cmsPipelineFree(forward);
    if (reverse)
        cmsPipelineFree(reverse);

    cmsUInt32Number size = 0;
    ok = ok && cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    ok = ok && cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    if (!ok) {
        std::fprintf(stderr, "make_press_profile: could not build the profile\n");
        return 1;
    }
    // A fixed creation date in the header keeps the output identical from
    // build to build (bytes 24..35, big-endian words).
    const unsigned short date[6] = { 2024, 1, 1, 0, 0, 0 };
    for (int i = 0; i < 6; ++i) {
        bytes[24 + 2 * i] = static_cast<unsigned char>(date[i] >> 8);
        bytes[25 + 2 * i] = static_cast<unsigned char>(date[i] & 0xff);
    }
    // The profile id (MD5 over the header with flags, intent, id zeroed) is
    // left zero, which ICC allows.
    std::memset(&bytes[84], 0, 16);

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "make_press_profile: cannot write %s\n", argv[2]);
        return 1;
    }

    // FNV-1a of the bytes, so that anything embedding the file sees a
    // changed header when the profile changes.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= 1099511628211ull;
    }
    const char* name = coated ? "COATED" : "SWOP";
    std::FILE* header = std::fopen(argv[3], "w");
    if (!header) {
        std::fprintf(stderr, "make_press_profile: cannot write %s\n", argv[3]);
        return 1;
    }
    std::fprintf(header, "// Generated by make_press_profile; do not edit.\n");
    std::fprintf(header, "#define VELBROOK_%s_PROFILE_FILE \"%s\"\n", name, argv[2]);
    std::fprintf(header, "#define VELBROOK_%s_PROFILE_SIZE %lu\n", name, static_cast<unsigned long>(bytes.size()));
    std::fprintf(header, "#define VELBROOK_%s_PROFILE_HASH 0x%016llxull\n", name, static_cast<unsigned long long>(hash));
    return std::fclose(header) == 0 ? 0 : 1;
}
