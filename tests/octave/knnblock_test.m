function knnblock_test()
end
