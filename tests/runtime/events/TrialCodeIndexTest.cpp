// The index by which a trial finds the others sharing its code: it must offer every trial whose code
// QString::compare finds equal without regard to case, in map order, and follow codes that change.
#include "TrialTestSupport.h"

#include "runtime/events/TrialCodeIndex.h"

#include <QHash>

#include <vector>

using vortelan::Element;
using vortelan::Script;
using vortelan::Trial;
using vortelan::TrialCodeIndex;

namespace {

// The index never looks into an entry or a trial: it only hands them to the reader's functions.
// Stand-ins are addresses in a table, their codes the values of this one; an entry without a code is
// no trial.
QHash<const Trial*, QString>& codes()
{
    static QHash<const Trial*, QString> table;
    return table;
}

TrialCodeIndex::Reader standInReader()
{
    TrialCodeIndex::Reader reader;
    reader.trialOf = [](Element* entry) {
        Trial* trial = reinterpret_cast<Trial*>(entry);
        return codes().contains(trial) ? trial : nullptr;
    };
    reader.codeOf = [](Trial* trial) { return codes().value(trial); };
    return reader;
}

class StandIns
{
public:
    explicit StandIns(const QStringList& trialCodes) : m_slots(size_t(trialCodes.size()))
    {
        codes().clear();
        for (int i = 0; i < trialCodes.size(); ++i) {
            // Zero-padded keys keep the map in the order of the list.
            map.insert(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), reinterpret_cast<Element*>(at(i)));
            codes().insert(at(i), trialCodes.at(i));
        }
    }
    ~StandIns() { codes().clear(); }

    Trial* at(int i) { return reinterpret_cast<Trial*>(&m_slots[size_t(i)]); }
    int positionOf(const Trial* trial) const
    {
        return int(reinterpret_cast<const Slot*>(trial) - m_slots.data());
    }
    void setCode(int i, const QString& code) { codes()[at(i)] = code; }
    void makeNoTrial(int i) { codes().remove(at(i)); }
    int size() const { return map.size(); }

    // The positions whose code compares equal to `code`, `except` left out: what a walk over all would find.
    std::vector<int> comparedEqual(const QString& code, int except) const
    {
        std::vector<int> found;
        for (int i = 0; i < size(); ++i) {
            const Trial* trial = reinterpret_cast<const Trial*>(&m_slots[size_t(i)]);
            if (i != except && codes().contains(trial) && codes().value(trial).compare(code, Qt::CaseInsensitive) == 0)
                found.push_back(i);
        }
        return found;
    }

    std::vector<int> positions(const QVector<Trial*>& found) const
    {
        std::vector<int> result;
        for (const Trial* trial : found)
            result.push_back(positionOf(trial));
        return result;
    }

    QMap<QString, Element*> map;

private:
    struct Slot
    {
        void* unused;
    };
    std::vector<Slot> m_slots;
};

// Codes whose equality without regard to case is easy to get wrong: every ASCII character on its own
// (only the capitals fold), characters outside ASCII that fold into it, one that folds into two
// characters in full folding only, the Greek final sigma, title case, and pairs of surrogates.
QStringList trickyCodes()
{
    QStringList list;
    for (ushort unit = 0; unit < 0x80; ++unit)
        list << QString(QChar(unit));
    list << QStringLiteral("Straße") << QStringLiteral("STRASSE") << QStringLiteral("strasse") << QStringLiteral("STRAẞE")
         << QString(QChar(0x212A)) /* Kelvin sign */ << QString(QChar(0x017F)) /* long s */
         << QStringLiteral("ΣΑΣ") << QStringLiteral("σας") << QStringLiteral("σασ")
         << QString(QChar(0x01C4)) << QString(QChar(0x01C5)) << QString(QChar(0x01C6))
         << QString(QChar(0x0130)) << QString(QChar(0x0131)) << QStringLiteral("İi")
         << QString::fromUcs4(U"\U00010400x") << QString::fromUcs4(U"\U00010428X") << QString::fromUcs4(U"\U00010428")
         << QString(QChar(0xD801)) << QString(QChar(0xDC00)) << QString(QChar(0xDC28))
         << QStringLiteral("Trial") << QStringLiteral("trial") << QStringLiteral("TRIAL ") << QString() << QString()
         << QStringLiteral("Äpfel") << QStringLiteral("äPFEL") << QStringLiteral("apfel");
    return list;
}

} // namespace

TEST(TrialCodeIndex, OffersExactlyTheTrialsComparedEqualInMapOrder)
{
    StandIns standIns(trickyCodes());
    TrialCodeIndex index(standIns.map, standInReader());
    for (int i = 0; i < standIns.size(); ++i) {
        const QString code = codes().value(standIns.at(i));
        SCOPED_TRACE(QStringLiteral("%1: %2").arg(i).arg(code).toStdString());
        EXPECT_EQ(standIns.positions(index.sharing(code, standIns.at(i))), standIns.comparedEqual(code, i));
        // Without a trial left out the trial finds itself among the others.
        std::vector<int> withItself = standIns.comparedEqual(code, -1);
        EXPECT_EQ(standIns.positions(index.sharing(code)), withItself);
    }
    EXPECT_TRUE(index.sharing(QStringLiteral("no trial goes by this")).isEmpty());
}

TEST(TrialCodeIndex, ManyTrialsWithSomeCodesSharedAndChanged)
{
    // Thousands of codes fill the buckets unevenly; every seventh code is repeated in capitals further on.
    QStringList list;
    for (int i = 0; i < 3000; ++i)
        list << (i % 7 == 3 ? QStringLiteral("CODE%1").arg(i - 1000) : QStringLiteral("code%1").arg(i));
    StandIns standIns(list);
    TrialCodeIndex index(standIns.map, standInReader());

    // Codes change as the trials are refreshed in map order, and again for a few out of it.
    const struct {
        int position;
        const char* code;
    } changes[] = {{10, "Code2000"}, {11, "shared"}, {12, "code11"}, {2999, "SHARED"}, {5, "Shared"}, {11, "x"}};
    for (const auto& c : changes) {
        standIns.setCode(c.position, QLatin1String(c.code));
        index.refresh(standIns.at(c.position));
    }
    for (int i = 0; i < standIns.size(); ++i) {
        const QString code = codes().value(standIns.at(i));
        ASSERT_EQ(standIns.positions(index.sharing(code, standIns.at(i))), standIns.comparedEqual(code, i))
            << i << ' ' << code.toStdString();
    }
    EXPECT_EQ(standIns.positions(index.sharing(QStringLiteral("shared"))), (std::vector<int>{5, 2999}));
    EXPECT_EQ(standIns.positions(index.sharing(QStringLiteral("code2000"))), (std::vector<int>{10, 2000}));
}

TEST(TrialCodeIndex, RefreshFollowsTheTrialWhereverItIsAndIgnoresOthers)
{
    StandIns standIns({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    // An entry of the map that is no trial has no code.
    standIns.makeNoTrial(1);
    TrialCodeIndex index(standIns.map, standInReader());
    EXPECT_TRUE(index.sharing(QStringLiteral("B")).isEmpty());

    for (int i : {3, 0, 2}) {
        standIns.setCode(i, QStringLiteral("Same"));
        index.refresh(standIns.at(i));
    }
    EXPECT_EQ(standIns.positions(index.sharing(QStringLiteral("SAME"))), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(standIns.positions(index.sharing(QStringLiteral("same"), standIns.at(2))), (std::vector<int>{0, 3}));

    // A trial the index does not hold changes nothing.
    int stranger = 0;
    index.refresh(reinterpret_cast<Trial*>(&stranger));
    index.refresh(nullptr);
    EXPECT_EQ(standIns.positions(index.sharing(QStringLiteral("same"))), (std::vector<int>{0, 2, 3}));
    EXPECT_TRUE(index.sharing(QStringLiteral("a")).isEmpty());
}

TEST(TrialCodeIndex, BelongsToTheMapItWasMadeFrom)
{
    StandIns standIns({QStringLiteral("a")});
    TrialCodeIndex index(standIns.map, standInReader());
    EXPECT_TRUE(index.isFor(standIns.map));
    QMap<QString, Element*> other = standIns.map;
    other.insert(QStringLiteral("another"), nullptr);
    EXPECT_FALSE(index.isFor(other));
    standIns.map.insert(QStringLiteral("another"), nullptr);
    EXPECT_FALSE(index.isFor(standIns.map));
}

// In a script: trials met later in the map are compared by what their settings say, those already
// parsed by their code, and a trial without a code goes by its name.
TEST(TrialCodeIndex, ScriptWarnsEachTrialOfItsSharersInMapOrder)
{
    TrialWorld world(QStringLiteral("<trial a> /trialcode = \"Beta\" /validresponse = (\" \") </trial>\n"
                                    "<trial beta> /validresponse = (\" \") </trial>\n"
                                    "<trial c> /trialcode = \"BETA\" /validresponse = (\" \") </trial>\n"
                                    "<trial d> /trialcode = \"Straße\" /validresponse = (\" \") </trial>\n"
                                    "<trial e> /trialcode = \"STRASSE\" /validresponse = (\" \") </trial>\n"),
                     Script::RunModeHuman);
    EXPECT_EQ(world.recorder->texts().filter(QStringLiteral("This code is also used by trial")),
              (QStringList{QStringLiteral("This code is also used by trial 'beta'."),
                           QStringLiteral("This code is also used by trial 'c'."),
                           QStringLiteral("This code is also used by trial 'a'."),
                           QStringLiteral("This code is also used by trial 'c'."),
                           QStringLiteral("This code is also used by trial 'a'."),
                           QStringLiteral("This code is also used by trial 'beta'.")}));
}
