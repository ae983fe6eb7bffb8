#pragma once

#include "sync/cartwire_service.h"

#include <gmock/gmock.h>

namespace qmx::test {

class MockCartwireService : public ICartwireService {
public:
    MOCK_METHOD(void, executeCommand, (QString&), (override));
    MOCK_METHOD(ItemAryElement, GetWebOrderData, (), (override));
    MOCK_METHOD(ItemAryElement, GetWebOrderDataById, (int), (override));
    MOCK_METHOD(QString, GetSecureURL, (), (override));
    MOCK_METHOD(QString, GetLatestXMLData, (const QString&), (override));
    MOCK_METHOD(ItemAryElement, UploadImage, (const QString&, const ItemAryElement&, const ImageData&), (override));
    MOCK_METHOD(ItemAryElement, AuthorizeUser, (const QString&, const QString&), (override));
    MOCK_METHOD(ItemAryElement, Authenticate, (const ItemAryElement&), (override));
    MOCK_METHOD(ItemAryElement, UpdateStoreConfig, (const ItemAryElement&, const ItemAryElement&), (override));
    MOCK_METHOD(ItemAryElement, QueryDatabase, (const ItemAryElement&), (override));
    MOCK_METHOD(ItemAryElement, GetTableChecksums, (const ItemAryElement&), (override));
    MOCK_METHOD(ItemAryElement, UploadFile, (const QString&, const ItemAryElement&, const ImageData&), (override));
    MOCK_METHOD(ItemAryElement, DownloadFile, (const QString&, const ItemAryElement&), (override));
};

} // namespace qmx::test
