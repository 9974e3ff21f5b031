/*
 * Reads the backend's favourites array one station at a time and keeps, in answer order, each
 * favourite the merge needs. Removed favourites and listed codes are kept only in part, through
 * partOf(). Codes in `known.other` are kept whole and without limit. Other codes use up `room`,
 * and when it runs out they are skipped and cutAtLimit is set.
 */
#include "services/favorites/favoritedownload.h"

#include "data/json/flexibledate.h"

DecodeResult<FavoriteDownload> FavoriteDownload::read(const QByteArray &body, const Known &known,
                                                      qsizetype room)
{
    FavoriteDownload download;
    QList<bool> partial;
    const auto decoded =
        sharedJSONDecoder().decodeArrayKeeping<RadioItemModel>(body, [&](const RadioItemPtr &station) {
            const QString &code = station->code();
            const bool inPart = station->isremoved() != false || known.listed.contains(code);
            if (!inPart && !known.other.contains(code)) {
                // Example: with room 2, the first two unknown codes are kept and every later one
                // is skipped, while known codes and removals are still kept.
                if (room == 0) {
                    download.cutAtLimit = true;
                    return false;
                }
                --room;
            }
            // Only a favourite that is not removed and has an order is recorded, and the first
            // order seen for a code wins.
            if (station->isremoved() == false && station->order() && !download.orders.contains(code))
                download.orders.insert(code, *station->order());
            download.favorites.append(inPart ? partOf(*station) : station);
            partial.append(inPart);
            return false; // kept above, in the order of the answer
        });
    if (!decoded)
        return decoded.error();
    // The bit array is filled only after decoding, once the number of kept favourites is known.
    download.partial.resize(partial.size());
    for (qsizetype index = 0; index < partial.size(); ++index)
        download.partial.setBit(index, partial.at(index));
    return download;
}

RadioItemPtr FavoriteDownload::partOf(const RadioItemModel &station)
{
    RadioItemModel::Fields fields;
    fields.id = station.id();
    fields.code = station.code();
    fields.order = station.order();
    fields.modificationdate = station.modificationdate();
    fields.isremoved = station.isremoved();
    return RadioItemModel::create(std::move(fields));
}
